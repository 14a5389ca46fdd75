// The Remote menu's Internet commands on the main window: when they can be
// chosen, what an exchange is given, and Export's choice of remotes.
#include "ShellFixture.h"

#include "codewell/app/LibraryWindow.h"
#include "codewell/views/DialogInternetUi.h"
#include "testsupport/SimProcess.h"

#include <QDialog>
#include <QPushButton>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>

namespace kv::codewell::test {
namespace {

// Records what the exchange would have shown.
class RecordingInternetUi : public internet::InternetUi {
public:
    // One entry per call that would show something; messages are recorded by their numeric id.
    QStringList calls;
    void openProgress(std::function<void()>) override { calls << "openProgress"; }
    void setProgressVisible(bool) override {}
    void setStatus(const std::string&) override {}
    void closeProgress() override { calls << "closeProgress"; }
    void showMessage(const kv::Message& m, MessageIcon) override { calls << QString::number(m.id); }
    void showMessageOfTheDay(const std::string&, internet::ProtocolCheck) override { calls << "motd"; }
    void browseLibrary(const internet::InternetIndex&, const std::function<void(const internet::IndexEntry&)>&) override {
        calls << "browse";
    }
    // Returning false declines to describe the remotes, so an exchange would stop at that point.
    bool describeRemotes(std::vector<internet::RemoteDescription>&) override {
        calls << "describe";
        return false;
    }
    // Returning false declines to edit the user information.
    bool editUserInfo(internet::UserInfo&) override {
        calls << "userInfo";
        return false;
    }
};

// The fixture's scripted library dialogs, except that the export choice records what it was
// offered and chooses nothing.
class ExportChoiceUi : public ScriptedLibraryUi {
public:
    std::vector<std::vector<ircode::RemoteKey>> offered;
    std::vector<ircode::RemoteKey> selectRemotesToExport(const std::vector<ircode::RemoteKey>& all) override {
        offered.push_back(all);
        // An empty choice, after which Export to Internet must stop before any exchange begins.
        return {};
    }
};

// Both Internet commands are disabled with no library and enabled as soon as one is open, even an
// empty one.
TEST_F(CodewellTest, InternetCommandsNeedALibraryAndTakeTheConfiguredAddress) {
    for (CommandId id : {CommandId::RemoteImportInternet, CommandId::RemoteExportInternet})
        EXPECT_FALSE(frame->action(id)->isEnabled()) << commandEntry(id).text;
    ASSERT_NE(frame->openLibrary(makeLibrary("codes.cml")), nullptr);
    // A library without remotes may still receive some.
    for (CommandId id : {CommandId::RemoteImportInternet, CommandId::RemoteExportInternet})
        EXPECT_TRUE(frame->action(id)->isEnabled()) << commandEntry(id).text;

    // Until the setting is written the exchange gets the default configuration address, and it
    // always gets the application's settings store for the user information.
    internet::ExchangeOptions options = frame->internetOptions();
    EXPECT_EQ(options.configUrl, internet::kDefaultConfigUrl);
    EXPECT_EQ(options.userInfoStore, &app->settings().store());
    // Writing the address into the settings changes what the next internetOptions call returns.
    ASSERT_TRUE(app->settings().WriteSettingString(internet::kConfigUrlSubKey, internet::kConfigUrlValue,
                                                   "http://127.0.0.1:8080/irlib/library.ini", false));
    EXPECT_EQ(frame->internetOptions().configUrl, "http://127.0.0.1:8080/irlib/library.ini");
}

TEST_F(CodewellTest, ExportToInternetOffersEveryRemoteAndStopsWithNoneChosen) {
    const QString lib = makeLibrary("codes.cml", {{"Acme", "TV", "T1", {function("Power")}},
                                                  {"Borel", "Amp", "B5", {function("Mute")}}});
    // Raw pointers are kept before ownership moves to the frame, so the test can read the records
    // afterwards.
    auto choice = std::make_unique<ExportChoiceUi>();
    ExportChoiceUi* asked = choice.get();
    frame->setLibraryUi(std::move(choice));
    auto internetUi = std::make_unique<RecordingInternetUi>();
    RecordingInternetUi* shown = internetUi.get();
    frame->setInternetUi(std::move(internetUi));
    LibraryWindow* window = frame->openLibrary(lib);
    ASSERT_NE(window, nullptr);

    frame->action(CommandId::RemoteExportInternet)->trigger();
    // Exactly one offer was made, and it lists every remote of the library in library order.
    ASSERT_EQ(asked->offered.size(), 1u);
    QStringList offered;
    for (const ircode::RemoteKey& k : asked->offered[0])
        offered << QString::fromStdString(k.manufacturer + "/" + k.type + "/" + k.model);
    EXPECT_EQ(offered, (QStringList{"Acme/TV/T1", "Borel/Amp/B5"}));
    // No exchange: nothing shown, nothing said, the library as it was.
    EXPECT_TRUE(shown->calls.isEmpty()) << shown->calls.join(",").toStdString();
    EXPECT_TRUE(asked->messages.empty());
    EXPECT_EQ(window->document().library().remotes().size(), 2u);
}

// The whole command as the user runs it: the menu item, the program's own
// dialogs (answered as a user would: open the library, pick the remote,
// Import, Close) and the real client against the stand-in library server.
TEST_F(CodewellTest, ImportFromInternetBringsTheChosenRemoteIntoTheOpenLibrary) {
    namespace fs = std::filesystem;
    // The served root holds a message of the day, an index with one line, and the library file
    // that line names.
    const fs::path root = tmp.file("server");
    fs::create_directories(root / "libs" / "acme");
    std::ofstream(root / "motd.rtf") << "{\\rtf1 {\\b Welcome}\\par}";
    // One '#'-separated index line naming acme/x1.cml, which is created below under libs.
    std::ofstream(root / "index.txt") << "Acme#TV#X1#acme/x1.cml#12#2004-06-01#X1#RC-5#Ann^Shop#Works^well\n";
    const ircode::RemoteRecord served{"Acme", "TV", "X1", {function("Power"), function("Mute")}};
    {
        const std::string path = (root / "libs" / "acme" / "x1.cml").string();
        ASSERT_TRUE(ircode::Library::create(path, 2));
        ircode::Library library(path, ircode::kOpenReadWrite, false);
        ASSERT_TRUE(library.write(served));
    }
    // Starts the KV_SIM program as a library server on the root; its port goes into the
    // configuration address the exchange reads.
    kv::test::SimProcess server(KV_SIM, std::vector<std::string>{"library-server", "--root", root.string()});
    ASSERT_TRUE(app->settings().WriteSettingString(
        internet::kConfigUrlSubKey, internet::kConfigUrlValue,
        "http://127.0.0.1:" + std::to_string(server.libraryPort()) + "/library.ini", false));

    const QString lib = makeLibrary("codes.cml", {{"Borel", "Amp", "B5", {function("Mute")}}});
    LibraryWindow* window = frame->openLibrary(lib);
    ASSERT_NE(window, nullptr);
    QStringList seen;
    auto dialogs = std::make_unique<DialogInternetUi>(frame.get());
    // Answers each dialog the exchange opens and records its object name: the message of the day
    // is dismissed, and in the library the X1 leaf is selected, imported and the dialog closed.
    dialogs->setDialogHook([&](QDialog& d) {
        seen << d.objectName();
        if (d.objectName() == "MessageOfTheDay") {
            d.findChild<QPushButton*>("button")->click();
        } else if (d.objectName() == "InternetLibrary") {
            auto* tree = d.findChild<QTreeWidget*>("tree");
            // A recursive exact match finds the model's leaf below its manufacturer and type;
            // exactly one must exist.
            const auto leaves = tree->findItems("X1", Qt::MatchExactly | Qt::MatchRecursive);
            ASSERT_EQ(leaves.size(), 1);
            tree->setCurrentItem(leaves[0]);
            auto* import = d.findChild<QPushButton*>("import");
            ASSERT_TRUE(import->isEnabled());
            import->click();
            d.findChild<QPushButton*>("close")->click();
        }
    });
    frame->setInternetUi(std::move(dialogs));

    frame->action(CommandId::RemoteImportInternet)->trigger();

    // Exactly these two dialogs in this order, and no error message through the library dialogs.
    EXPECT_EQ(seen, (QStringList{"MessageOfTheDay", "InternetLibrary"}));
    EXPECT_TRUE(ui->messages.empty());
    std::optional<ircode::RemoteRecord> imported = window->document().library().fetch({"Acme", "TV", "X1"});
    ASSERT_TRUE(imported.has_value());
    // Packing compares the whole record, functions included, with what the server held.
    EXPECT_EQ(ircode::packRemote(*imported), ircode::packRemote(served));
    // The imported remote is added beside B5, not in place of it.
    EXPECT_EQ(window->document().library().remotes().size(), 2u);
}

}  // namespace
}  // namespace kv::codewell::test
