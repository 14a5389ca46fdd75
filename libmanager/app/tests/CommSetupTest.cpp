// "Communications Setup": which ports are offered, which one is chosen, and
// what OK stores.
#include "ShellFixture.h"

#include "codewell/app/CommSetupDialog.h"
#include "desktop/CommPorts.h"

#include <QRadioButton>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace kv::codewell::test {
namespace {

// The controlling side of a pseudo-terminal; its other side is a port that
// can be opened.
class Pty {
public:
    // Opens the controlling side without making it this process's controlling terminal; path_
    // stays empty unless granting, unlocking and ptsname all succeed, which SetUp checks before
    // any test runs.
    Pty() {
        fd_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (fd_ >= 0 && ::grantpt(fd_) == 0 && ::unlockpt(fd_) == 0) path_ = ::ptsname(fd_);
    }
    // The descriptor is closed only if posix_openpt succeeded, so a failed construction closes
    // nothing.
    ~Pty() {
        if (fd_ >= 0) ::close(fd_);
    }
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

// Maps COM1 to COM4 onto the four cases the dialog's probe must tell apart: two openable
// pseudo-terminals, a path that does not exist, and a regular file.
class CodewellCommSetupTest : public CodewellTest {
protected:
    Pty com1, com3;
    void SetUp() override {
        CodewellTest::SetUp();
        ASSERT_FALSE(com1.path().empty());
        ASSERT_FALSE(com3.path().empty());
        // The file exists but is not a terminal, so COM4 is expected to stay disabled although the
        // path is real.
        std::ofstream(tmp.file("plain-file")) << "not a terminal";
        mapPorts();
    }
    // Writes the four "COMn Device" settings; the cases test calls it again after each deletion of
    // the "Comm" key, because that deletion removes the map too.
    void mapPorts() {
        auto& s = app->settings();
        s.WriteSettingString("Comm", "COM1 Device", com1.path(), true);
        s.WriteSettingString("Comm", "COM2 Device", tmp.file("no-such-port"), true);
        s.WriteSettingString("Comm", "COM3 Device", com3.path(), true);
        s.WriteSettingString("Comm", "COM4 Device", tmp.file("plain-file"), true);
    }
};

TEST_F(CodewellCommSetupTest, OnlyPortsThatOpenNowAreOffered) {
    CommSetupDialog dialog(app->settings());
    EXPECT_EQ(dialog.windowTitle(), "Communications Setup");
    // COM1 and COM3 are the pseudo-terminals; COM2 is missing and COM4 is the plain file.
    const bool enabled[] = {true, false, true, false};
    for (int port = 1; port <= 4; ++port) {
        SCOPED_TRACE(port);
        EXPECT_EQ(dialog.portButton(port)->text(), QStringLiteral("COM%1").arg(port));
        EXPECT_EQ(dialog.portButton(port)->isEnabled(), enabled[port - 1]);
    }
    // The probe let go of the port: it opens again.
    EXPECT_TRUE(comPortOpenable(app->settings(), 1));
}

TEST_F(CodewellCommSetupTest, TheStoredPortIsChosenAndOkStoresTheChoice) {
    struct Case {
        std::optional<std::uint32_t> stored;
        int chosen;
    };
    // No stored port and the out-of-range values 7 and 0 all fall back to COM1; a stored 2 is
    // still chosen even though COM2 cannot be opened.
    const Case cases[] = {{std::nullopt, 1}, {3, 3}, {2, 2}, {7, 1}, {0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? int(*c.stored) : -1);
        // Clears both the port map and "Last Port", so no case sees the value of the previous one.
        app->settings().DeleteSettingKey("Comm", true);
        mapPorts();
        if (c.stored) app->settings().WriteSettingInt("Comm", "Last Port", *c.stored, true);
        CommSetupDialog dialog(app->settings());
        EXPECT_TRUE(dialog.portButton(c.chosen)->isChecked());
        EXPECT_EQ(dialog.chosenPort(), c.chosen);
        // Rejecting must leave the stored value as it was; the default 99 would show up if the key
        // had been removed.
        dialog.reject();
        if (c.stored) {
            EXPECT_EQ(app->settings().ReadSettingInt("Comm", "Last Port", 99, true), *c.stored);
        }
    }

    CommSetupDialog dialog(app->settings());
    dialog.portButton(3)->click();
    dialog.accept();
    // After COM3 is clicked, accept stores 3, and lastComPort reads the same value back.
    EXPECT_EQ(app->settings().ReadSettingInt("Comm", "Last Port", 0, true), 3u);
    EXPECT_EQ(desktop::lastComPort(app->settings()), 3);
}

}  // namespace
}  // namespace kv::codewell::test
