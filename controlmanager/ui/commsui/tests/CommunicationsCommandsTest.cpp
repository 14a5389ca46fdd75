// The communications windows driving the simulated controller and keypad
// (korvane-sim as a real process behind the simulator HID backend): what the
// windows show, what the units hold afterwards and what the system records.
#include "designer/commsui/CablePrompt.h"
#include "designer/commsui/CommunicationsCommands.h"
#include "designer/commsui/CommunicationsErrorDialog.h"
#include "designer/commsui/DownloadDialog.h"
#include "designer/commsui/FirmwareVersionDialog.h"
#include "designer/commsui/ProgressWindow.h"

#include "comms/FirmwareFile.h"
#include "comms/Messages.h"
#include "compiler/Transfer.h"
#include "model/DeviceStream.h"
#include "model/SystemMessages.h"
#include "testsupport/Files.h"
#include "testsupport/SimProcess.h"
#include "testsupport/TempDir.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kv::designer {
namespace {

using namespace std::chrono_literals;

// Answers every question itself and keeps what it was told; the cable
// prompt and, when asked for, the error and firmware dialogs stay real.
struct ScriptedAsker : CommunicationsAsker {
    // One record per showError call, so tests can check the id, both texts and whether it was a
    // communications error.
    struct Shown {
        int id;
        QString text, cause;
        bool communications;
    };
    // Returned by every confirm; tests set it to false to decline.
    bool answer = true;
    std::vector<int> questions, notices;
    std::vector<Shown> errors;
    // When set, showError also runs the base class dialog, so its content can be inspected.
    bool realErrorDialog = false;
    bool realFirmwareDialog = false;
    // Holds the last identity passed to showFirmwareVersion, whether or not the real dialog ran.
    std::optional<comms::FirmwareIdentity> identity;
    // Returned as the chosen firmware path; it is empty until a test sets it.
    QString firmwareFile;
    // URLs that the error dialog's help button asked to open, in order.
    std::vector<QUrl> opened;

    bool confirm(QWidget*, const Message& q, const QString&) override {
        questions.push_back(q.id);
        return answer;
    }
    void notify(QWidget*, const Message& n, const QString&) override { notices.push_back(n.id); }
    void showError(QWidget* parent, const Message& e, const QString& text, const QString& cause,
                   bool communications) override {
        errors.push_back({e.id, text, cause, communications});
        if (realErrorDialog) CommunicationsAsker::showError(parent, e, text, cause, communications);
    }
    void showFirmwareVersion(QWidget* parent, const comms::FirmwareIdentity& id) override {
        identity = id;
        if (realFirmwareDialog) CommunicationsAsker::showFirmwareVersion(parent, id);
    }
    QString chooseFirmwareFile(QWidget*) override { return firmwareFile; }
    void openUrl(const QUrl& url) override { opened.push_back(url); }
};

// Builds a two-step macro: a delay of the given seconds, then a fixed internal step.
model::Macro delayMacro(std::uint8_t seconds) {
    model::Macro m;
    m.append(model::MacroStep(model::kStepDelay, {seconds, 0}));
    m.append(model::MacroStep(model::kStepInternal, {1, 0, 2, 3}));
    return m;
}

class CommunicationsCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a new system file in its own temp folder.
        system_ = std::make_unique<model::SystemDocument>(model::SystemFile::create(dir_.file("house.mza")));
        slot_ = system_->addNewDevice(model::kDeviceTypeMZA1, "Den", dir_.path());
        auto& doc = system_->openDevice(slot_);
        // Each key gets a different delay: 1 % 9 = 1, 2 % 9 = 2 and 77 % 9 = 5 seconds. The device
        // is then saved and closed, so the commands read it from the file.
        for (std::uint32_t key : {1u, 2u, 77u})
            doc.setMacro({"Press", model::kButtonGroupKey, key}, delayMacro(std::uint8_t(key % 9)));
        system_->saveDevice(slot_);
        system_->closeDevice(slot_);
        // The backend uses the same socket path that startUnits passes to the simulator, so it can
        // be made before any simulator runs.
        backend_ = platform::makeSimulatorHidBackend(socket_, std::chrono::seconds(5));
        commands_ = std::make_unique<CommunicationsCommands>(&window_, *backend_);
        commands_->setAsker(&asker_);
        // Retries stay hidden unless a test turns them on, as the first test does.
        commands_->setRetriesShown(false);
    }
    void TearDown() override {
        // Watch timers have no parent, so each one is deleted here, including any whose dialog
        // never came up.
        for (QTimer* t : watchers_) delete t;
    }

    void startUnits(std::vector<std::string> extra = {}) {
        // Ends any earlier simulator before a new one starts on the same socket and state folder.
        sim_.reset();
        std::vector<std::string> args{"--hid-socket", socket_, "--state", dir_.file("state")};
        args.insert(args.end(), extra.begin(), extra.end());
        sim_ = std::make_unique<test::SimProcess>(KV_SIM, args);
    }

    Bytes held(const std::string& unit, int region) const {
        char name[40];
        // Region numbers print as two upper-case hex digits. For example, unit '100B' and region
        // 0x80 give 'state/100B/region-80.bin'.
        std::snprintf(name, sizeof name, "state/%s/region-%02X.bin", unit.c_str(), region);
        // A region the simulator never wrote comes back as empty bytes.
        return std::filesystem::exists(dir_.file(name)) ? test::readFileBytes(dir_.file(name)) : Bytes();
    }

    // Runs `act` on the first modal window of type Dialog once it is up (the
    // command under test shows it with its own modal loop).
    template <class Dialog>
    void whenShown(std::function<void(Dialog*)> act) {
        // Polls every 10 ms because the dialog exists only inside the command's own modal loop,
        // and that loop still runs this timer.
        auto* timer = new QTimer;
        watchers_.push_back(timer);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
            if (auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
                // Stopped before act runs, so act fires once even if act itself spins the event
                // loop.
                timer->stop();
                act(d);
            }
        });
        timer->start(10);
    }

    // Every operation text the progress windows of the commands show.
    void recordOperations() {
        // Shared, so the list outlives the lambdas connected to each new window and the test can
        // read it afterwards.
        auto texts = std::make_shared<std::vector<QString>>();
        QObject::connect(commands_.get(), &CommunicationsCommands::progressWindowCreated, commands_.get(),
                         [texts](ProgressWindow* w) {
                             QObject::connect(w, &ProgressWindow::operationChanged, w,
                                              [texts](const QString& t) { texts->push_back(t); });
                         });
        operations_ = texts;
    }

    TempDir dir_{"commsui"};
    std::string socket_ = dir_.file("hid.sock");
    std::unique_ptr<model::SystemDocument> system_;
    int slot_ = -1;
    std::unique_ptr<test::SimProcess> sim_;
    std::unique_ptr<platform::HidBackend> backend_;
    // Parent of the dialogs and of the commands.
    QWidget window_;
    ScriptedAsker asker_;
    std::unique_ptr<CommunicationsCommands> commands_;
    std::vector<QTimer*> watchers_;
    // Set only by recordOperations; it is null until then.
    std::shared_ptr<std::vector<QString>> operations_;
};

TEST_F(CommunicationsCommandsTest, SendFromTheDownloadListShowsEachOperationAndLeavesTheRowUpToDate) {
    startUnits();
    // Turned on so the window has retry labels to check.
    commands_->setRetriesShown(true);
    recordOperations();
    bool sawWindow = false;
    QObject::connect(commands_.get(), &CommunicationsCommands::progressWindowCreated, commands_.get(),
                     [&](ProgressWindow* w) {
                         QObject::connect(w, &ProgressWindow::operationChanged, w, [&, w] {
                             // Only the first operation the window shows is checked.
                             if (sawWindow) return;
                             sawWindow = true;
                             EXPECT_TRUE(w->isVisible());
                             EXPECT_EQ(w->windowModality(), Qt::ApplicationModal);
                             EXPECT_EQ(w->retriesThisFunction(), "0");
                             EXPECT_EQ(w->totalRetries(), "0");
                             // Nothing else starts while a transfer runs.
                             EXPECT_TRUE(commands_->busy());
                             // A second send while one is running is refused.
                             EXPECT_FALSE(commands_->sendToDevice(*system_, slot_));
                         });
                     });

    // The list's send callback goes through the commands, so a row click drives a real transfer.
    DownloadDialog list(&window_, *system_, [&](int slot) { return commands_->sendToDevice(*system_, slot); });
    const int row = list.rowOf(slot_);
    ASSERT_GE(row, 0);
    EXPECT_EQ(list.list()->topLevelItem(row)->text(0), "Den");
    EXPECT_EQ(list.statusText(row), "Needs Updating");
    EXPECT_EQ(list.list()->columnWidth(0), 240);
    ASSERT_NE(list.sendButton(row), nullptr);
    EXPECT_EQ(list.sendButton(row)->text(), "Send");

    // The click returns only after the whole transfer, because the send runs inside it.
    QTest::mouseClick(list.sendButton(row), Qt::LeftButton);

    EXPECT_TRUE(sawWindow);
    EXPECT_EQ(list.list()->currentItem(), list.list()->topLevelItem(row));
    EXPECT_EQ(list.statusText(row), "Up To Date");
    EXPECT_TRUE(asker_.errors.empty());

    const model::DeviceData device = system_->file().openDevice(slot_);
    const compiler::TransferSet set = compiler::PrepareTransfer(device, "Den");
    // Expected order: system info, then one line per non-empty bank numbered from 1, then system
    // info again.
    std::vector<QString> expected{"Sending system info..."};
    for (int b = 0; b < compiler::kBankCount; ++b)
        if (!set.banks[std::size_t(b)].empty()) expected.push_back(QString("Sending Bank %1...").arg(b + 1));
    expected.push_back("Sending system info...");
    EXPECT_EQ(*operations_, expected);
    // The unit's region 0x80 must hold exactly the prepared general data.
    EXPECT_EQ(held("100B", 0x80), set.generalData);
    // The system records the digest of the image that was sent.
    EXPECT_EQ(system_->file().record(slot_).digest, compiler::ComputeImageDigest(device));

    // A list opened afterwards agrees.
    DownloadDialog again(&window_, *system_, {});
    EXPECT_EQ(again.statusText(again.rowOf(slot_)), "Up To Date");
}

TEST_F(CommunicationsCommandsTest, ASentProgramComesBackAsANewDeviceOfTheSystem) {
    startUnits({"--no-keypad"});
    // Sends first so the unit has a program to return.
    ASSERT_TRUE(commands_->sendToDevice(*system_, slot_));
    // Recording starts after the send, so only the receive's operations are listed.
    recordOperations();

    const std::optional<int> slot = commands_->receiveFromDevice(*system_);
    ASSERT_TRUE(slot);
    EXPECT_NE(*slot, slot_);
    EXPECT_EQ(system_->file().record(*slot).deviceName, "Den");
    // The received device serialises to the same stream as the sent one.
    EXPECT_EQ(model::writeDeviceStream(system_->file().openDevice(*slot)),
              model::writeDeviceStream(system_->file().openDevice(slot_)));
    ASSERT_FALSE(operations_->empty());
    EXPECT_EQ(operations_->front(), "Receiving system info...");
    EXPECT_EQ(operations_->at(1), "Receiving Bank 1...");
    EXPECT_TRUE(asker_.errors.empty());
    EXPECT_TRUE(asker_.questions.empty());
}

TEST_F(CommunicationsCommandsTest, FirmwareVersionIsShownAndAnUpdateFromAPackedFileChangesIt) {
    startUnits({"--no-keypad"});
    asker_.realFirmwareDialog = true;
    QString maker, product, version;
    // Reads the labels and then closes the real firmware dialog once getFirmwareVersion shows it.
    whenShown<FirmwareVersionDialog>([&](FirmwareVersionDialog* d) {
        maker = d->manufacturer();
        product = d->product();
        version = d->firmwareVersion();
        d->accept();
    });
    commands_->getFirmwareVersion();
    EXPECT_EQ(maker, "Korvane");
    EXPECT_EQ(product, "MZA1");
    EXPECT_EQ(version, "1.23");

    // A simulated image starts with its version: 1.45.
    Bytes bank(600, 0x5A);
    bank[0] = 1;
    bank[1] = 45;
    // Packed with only the first image filled in; the other two are left empty.
    const Bytes file = comms::packFirmware(model::kDeviceTypeMZA1, 0, 0, {bank, std::nullopt, std::nullopt});
    const std::string path = dir_.file("new.kfw");
    // Written in binary mode, so the bytes reach the file unchanged.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    asker_.firmwareFile = QString::fromStdString(path);
    recordOperations();
    // Accepted: the erase warning is confirmed, the unplug notice is shown, and exactly two
    // firmware operations follow.
    ASSERT_TRUE(commands_->updateFirmware());
    EXPECT_EQ(asker_.questions, std::vector<int>{comms::kMsgFirmwareWillErase});
    EXPECT_EQ(asker_.notices, std::vector<int>{comms::kMsgUnplugForFirmware});
    EXPECT_EQ(*operations_, (std::vector<QString>{"Sending New Firmware Bank 1...", "Sending New Firmware Bank 5..."}));

    // Without the real dialog, the identity is read back from the asker.
    asker_.realFirmwareDialog = false;
    commands_->getFirmwareVersion();
    ASSERT_TRUE(asker_.identity);
    EXPECT_EQ(asker_.identity->version, "1.45");

    // Declined: nothing is sent; a damaged file is refused with its message.
    asker_.answer = false;
    // Declined at the erase question, so the update returns false and records no error.
    EXPECT_FALSE(commands_->updateFirmware());
    Bytes damaged = file;
    // Flips every bit of byte 55. The update must refuse the file with an error that is not a
    // communications error.
    damaged[55] ^= 0xFF;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(damaged.data()), std::streamsize(damaged.size()));
    EXPECT_FALSE(commands_->updateFirmware());
    // Exactly one error is recorded, because the declined attempt added none.
    ASSERT_EQ(asker_.errors.size(), 1u);
    EXPECT_EQ(asker_.errors[0].id, comms::kMsgCannotReadFirmware);
    EXPECT_FALSE(asker_.errors[0].communications);
    EXPECT_TRUE(asker_.errors[0].text.startsWith("[21125] Unable to read firmware image."));
}

TEST_F(CommunicationsCommandsTest, TheCablePromptWaitsForTheUnitAndClosesItselfWhenItArrives) {
    // No simulator yet: the prompt comes up; Cancel sends nothing.
    QString text;
    whenShown<CablePrompt>([&](CablePrompt* p) {
        text = p->text();
        // Cancelling the prompt ends the send with no error and no download recorded.
        QTest::mouseClick(p->cancelButton(), Qt::LeftButton);
    });
    EXPECT_FALSE(commands_->sendToDevice(*system_, slot_));
    EXPECT_EQ(text, "Please connect the USB cable between the computer and the MZA1 and communications will begin "
                    "automatically.");
    EXPECT_TRUE(asker_.errors.empty());
    // lastDownloaded stays 0 when nothing reached the unit.
    EXPECT_EQ(system_->file().record(slot_).lastDownloaded, 0);

    // Plugged in while the prompt is up: it closes by itself and the send
    // goes on.
    bool prompted = false;
    whenShown<CablePrompt>([&](CablePrompt* p) {
        prompted = true;
        EXPECT_TRUE(p->isVisible());
        // The simulator starts from within the prompt's own loop, so the unit appears while the
        // prompt is up.
        startUnits({"--no-keypad"});
    });
    EXPECT_TRUE(commands_->sendToDevice(*system_, slot_));
    EXPECT_TRUE(prompted);
    EXPECT_NE(system_->file().record(slot_).lastDownloaded, 0);
    EXPECT_TRUE(asker_.errors.empty());
}

TEST_F(CommunicationsCommandsTest, AnUnpluggedSendShowsTheCommunicationsErrorAndRecordsNothing) {
    // The simulator is told to unplug during the transfer, so the send fails with a communications
    // error.
    startUnits({"--unplug-after", "12"});
    // The help page is written to the cache folder: this test's own.
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(dir_.file("cache")));
    asker_.realErrorDialog = true;
    QString text, cause;
    whenShown<CommunicationsErrorDialog>([&](CommunicationsErrorDialog* d) {
        text = d->text();
        cause = d->cause();
        // Help is clicked before accept, so the URL is opened while the dialog is still up.
        QTest::mouseClick(d->helpButton(), Qt::LeftButton);
        d->accept();
    });
    EXPECT_FALSE(commands_->sendToDevice(*system_, slot_));
    EXPECT_EQ(text, "[26011] An error occured during communications.");
    EXPECT_FALSE(cause.isEmpty());
    ASSERT_EQ(asker_.errors.size(), 1u);
    EXPECT_TRUE(asker_.errors[0].communications);
    EXPECT_EQ(system_->file().record(slot_).lastDownloaded, 0);
    EXPECT_EQ(system_->file().record(slot_).digest, (std::array<std::uint8_t, 20>{}));

    // The help button opened the page shipped with the program.
    ASSERT_EQ(asker_.opened.size(), 1u);
    // Calling the helper again returns the same path, because the file is reused when its contents
    // match.
    EXPECT_EQ(asker_.opened[0], troubleshootingHelpUrl());
    QFile page(asker_.opened[0].toLocalFile());
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QByteArray html = page.readAll();
    EXPECT_TRUE(html.contains("Troubleshooting communications"));
    EXPECT_TRUE(html.contains("dialout"));
    EXPECT_TRUE(asker_.opened[0].toLocalFile().startsWith(QString::fromStdString(dir_.file("cache"))));
    // Unset so later tests use the default cache folder.
    qunsetenv("XDG_CACHE_HOME");
}

TEST_F(CommunicationsCommandsTest, CancelInTheProgressWindowStopsTheSend) {
    startUnits({"--no-keypad"});
    QObject::connect(commands_.get(), &CommunicationsCommands::progressWindowCreated, commands_.get(),
                     [](ProgressWindow* w) {
                         QObject::connect(w, &ProgressWindow::operationChanged, w, [w] {
                             // The check limits the click to the first operation; later operations
                             // find the button disabled.
                             if (w->cancelButton()->isEnabled()) QTest::mouseClick(w->cancelButton(), Qt::LeftButton);
                         });
                     });
    EXPECT_FALSE(commands_->sendToDevice(*system_, slot_));
    EXPECT_TRUE(asker_.errors.empty());
    EXPECT_EQ(system_->file().record(slot_).lastDownloaded, 0);
    // Stopped before the real general data went out.
    const Bytes general = held("100B", 0x80);
    // Either the region was never written, or it holds only zeros of the general data size.
    EXPECT_TRUE(general.empty() || general == Bytes(compiler::kGeneralDataSize, 0));
    // busy clears after a cancelled send, so later commands can run.
    EXPECT_FALSE(commands_->busy());
}

TEST_F(CommunicationsCommandsTest, WithNoUnitTheConnectQuestionIsAskedOnce) {
    startUnits({"--no-controller", "--no-keypad"});
    struct Case {
        bool answer;
        std::size_t errors;
    };
    // Declining the connect question gives no error. Accepting it with no unit present gives the
    // no-device error.
    for (const Case c : {Case{false, 0}, Case{true, 1}}) {
        asker_.answer = c.answer;
        asker_.questions.clear();
        asker_.errors.clear();
        EXPECT_EQ(commands_->receiveFromDevice(*system_), std::nullopt);
        // The question is asked once per attempt, whatever the answer.
        EXPECT_EQ(asker_.questions, std::vector<int>{comms::kMsgConnectDevice}) << c.answer;
        ASSERT_EQ(asker_.errors.size(), c.errors) << c.answer;
        if (c.errors) {
            EXPECT_EQ(asker_.errors[0].id, comms::kMsgNoDevice);
        }
    }
    // Failed receives add no device; only the one from SetUp is in use.
    EXPECT_EQ(system_->file().devicesInUse(), 1);
}

}  // namespace
}  // namespace kv::designer
