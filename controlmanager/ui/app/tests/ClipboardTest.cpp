// The clipboard commands of the device windows: copies and pastes through the
// Edit menu and the keypad view's context menu, the questions they ask, the
// refusals, undo, and a page passed between two runs of the program.
#include "ShellFixture.h"

#include "model/ClipboardBlock.h"
#include "designer/app/ClipboardCommands.h"
#include "designer/app/DeviceWindow.h"
#include "model/ByteStream.h"
#include "model/DeviceStream.h"
#include "model/SampleDevices.h"
#include "model/StreamArchive.h"

#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <fstream>

namespace kv::designer::test {
namespace {

using model::kDeviceTypeK2210;
using model::kDeviceTypeMZA1;
using Bytes = std::vector<std::uint8_t>;

// The three button groups that expectPageCopied compares key by key.
constexpr const char* kButtonGroups[] = {model::kGroupPress, model::kGroupPressAndHold, model::kGroupDoublePress};

// A slot as the device stream stores it, under slot number `number`.
Bytes slotBytes(model::CommandSlot slot, std::uint32_t number) {
    // The number is overwritten so that slots held under different numbers can be compared byte
    // for byte.
    slot.slotNumber = number;
    model::MemoryStream out;
    model::StreamArchive ar(out, model::StreamArchive::Direction::Store);
    model::storeSlot(ar, slot);
    return out.take();
}

const model::CommandSlot& slotOf(const model::DeviceData& d, const char* group, std::uint32_t key, std::uint32_t n) {
    const model::CommandSlot* s = d.group(group)->find(key, n);
    // Throws instead of returning null, so a missing slot fails the test and names its group and
    // number.
    if (!s) throw std::runtime_error("no slot " + std::string(group) + " " + std::to_string(n));
    return *s;
}

// Page `page` of `to` (its buttons in the three button groups and, with
// `extras`, its zone's extra commands) stores what page `fromPage` of `from`
// stores, byte for byte.
void expectPageCopied(const model::DeviceData& from, int fromPage, const model::DeviceData& to, int page,
                      bool extras) {
    for (const char* group : kButtonGroups)
        for (int key = 1; key <= model::kKeysPerPage; ++key) {
            const std::uint32_t target = model::buttonSlot(page, key);
            // The source slot is found through model::storedButton, applied to the button slot of
            // the same key on fromPage.
            const auto& source = slotOf(from, group, model::kButtonGroupKey,
                                        model::storedButton(from, model::buttonSlot(fromPage, key)));
            // Both sides are stored under the target's number, so only their content is compared,
            // not where they sit.
            ASSERT_EQ(slotBytes(slotOf(to, group, model::kButtonGroupKey, target), target), slotBytes(source, target))
                << group << " key " << key;
        }
    if (!extras) return;
    for (std::uint32_t n = 0; n < std::uint32_t(model::kExtraCommandsPerZone); ++n) {
        model::CommandSlot expected = slotOf(from, model::kGroupExtraCommands, std::uint32_t(fromPage), n);
        // Extra commands are keyed by page, so groupKey is set to the target page before
        // comparing, just as slotBytes sets the slot number.
        expected.groupKey = std::uint32_t(page);
        ASSERT_EQ(slotBytes(slotOf(to, model::kGroupExtraCommands, std::uint32_t(page), n), n), slotBytes(expected, n))
            << "extra command " << n;
    }
}

class ClipboardTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The offscreen clipboard lives as long as the test program.
        QGuiApplication::clipboard()->clear();
    }

    ClipboardCommands& clip() { return frame->clipboard(); }

    // A system file: slot 0 a fully programmed controller, then new devices
    // of the given types.
    std::string makeHouse(const std::string& name, const std::vector<int>& others) {
        const std::string path = tmp.file(name);
        auto system = model::SystemFile::create(path);
        system.addDevice(model::fullyProgrammedMza1(7), "Lounge");
        int n = 0;
        // Slot 0 is the programmed controller "Lounge"; each type in others gets the next slot,
        // named "Target 1", "Target 2" and so on, so the tests treat the first of them as slot 1.
        for (int type : others) system.addDevice(model::newDevice(type), "Target " + std::to_string(++n));
        return path;
    }
    void open(const std::vector<int>& others) {
        ASSERT_TRUE(frame->openSystem(QString::fromStdString(makeHouse("house.mza", others))));
    }

    // The window of `slot`, active, showing `page`.
    DeviceWindow* show(int slot, int page) {
        DeviceWindow* w = frame->showDevice(slot);
        // showDevice may return null; the page is set only on a window that exists.
        if (w) w->view()->setPage(page);
        return w;
    }
    void trigger(CommandId id) {
        // Checking that the action is enabled first makes a disabled command fail with its text
        // instead of silently doing nothing.
        ASSERT_TRUE(frame->action(id)->isEnabled()) << commandEntry(id).text;
        frame->action(id)->trigger();
    }
    // The context menu of `button` of the window's page, and its item `text`.
    std::pair<std::unique_ptr<QMenu>, QAction*> menuItem(DeviceWindow* w, int button, const QString& text) {
        // The menu is returned together with the action so that the action stays alive while the
        // caller uses it.
        std::unique_ptr<QMenu> menu(w->view()->contextMenuFor(button));
        for (QAction* a : menu->actions())
            if (a->text() == text) return {std::move(menu), a};
        // With no matching item, the test is marked failed and a null action is returned.
        ADD_FAILURE() << "no item " << text.toStdString();
        return {std::move(menu), nullptr};
    }
    void choose(DeviceWindow* w, int button, const QString& text) {
        auto [menu, item] = menuItem(w, button, text);
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->isEnabled()) << text.toStdString();
        item->trigger();
    }
    static Bytes stream(const DeviceWindow* w) { return model::writeDeviceStream(w->document().device()); }
    bool hidePasteWarning() { return app.settings().ReadSettingInt("Options", "Hide Paste Warning", 0, false) != 0; }
};

TEST_F(ClipboardTest, ButtonCopiedOnPage2IsPastedOntoItsKeyOfThePageShown) {
    open({kDeviceTypeMZA1});
    DeviceWindow* source = show(0, 2);
    choose(source, 157, "Copy Button");  // page 2, key 5

    DeviceWindow* target = show(1, 0);
    // Each reply pairs the answer (true for Yes) with whether the don't-ask-again box is ticked,
    // so this one answers Yes with the box clear.
    asker->pasteReplies = {{true, false}};
    trigger(CommandId::EditPaste);

    ASSERT_EQ(asker->pasteWarnings.size(), 1u);
    EXPECT_TRUE(asker->pasteWarnings[0].contains("correspoinding buttons"));
    const model::DeviceData& to = target->document().device();
    const model::DeviceData& from = source->document().device();
    const auto& copied = slotOf(from, model::kGroupPress, model::kButtonGroupKey, model::storedButton(from, 157));
    ASSERT_NE(copied.macro, nullptr);
    // The copy lands on key 5 of the page shown (page 0, slot 5), while slot 157 of the target
    // keeps no macro.
    EXPECT_EQ(slotBytes(slotOf(to, model::kGroupPress, model::kButtonGroupKey, 5), 5), slotBytes(copied, 5));
    EXPECT_EQ(slotOf(to, model::kGroupPress, model::kButtonGroupKey, 157).macro, nullptr);
    // A clear box leaves the Hide Paste Warning setting off.
    EXPECT_FALSE(hidePasteWarning());
    EXPECT_TRUE(asker->errors.empty());
}

TEST_F(ClipboardTest, KeypadPageBetweenControllersAsksWhetherToTakeTheZoneSetup) {
    struct Case {
        QMessageBox::StandardButton answer;
        bool pasted;
        bool zoneTaken;
    };
    open({kDeviceTypeMZA1});
    DeviceWindow* source = show(0, 2);
    trigger(CommandId::EditCopyKeypad);
    DeviceWindow* target = show(1, 4);
    const Bytes before = stream(target);
    // Each case ends with the target as it was.
    for (const Case c : {Case{QMessageBox::Yes, true, true}, Case{QMessageBox::No, true, false},
                         Case{QMessageBox::Cancel, false, false}}) {
        SCOPED_TRACE(c.answer);
        // Read again in each round; a Yes changes zone 4, but the undo at the end of that round
        // restores it.
        const model::ZoneSettings zoneBefore = target->document().device().zones[4];
        asker->questions.clear();
        // One answer is queued for the single question this paste asks.
        asker->answers = {c.answer};
        trigger(CommandId::EditPaste);

        ASSERT_EQ(asker->questions.size(), 1u);
        EXPECT_EQ(asker->questions[0], "Do you want to paste the Zone setup with this keypad?");
        EXPECT_TRUE(asker->pasteWarnings.empty()) << "a page asks no button warning";
        const model::DeviceData& to = target->document().device();
        if (!c.pasted) {
            EXPECT_EQ(stream(target), before);
            // A cancelled paste leaves no undo step, so the next case starts from the same target.
            EXPECT_FALSE(target->document().canUndo());
            continue;
        }
        expectPageCopied(source->document().device(), 2, to, 4, true);
        // Yes copies zone 2 of the source; No keeps the target's own zone 4.
        EXPECT_EQ(to.zones[4], c.zoneTaken ? source->document().device().zones[2] : zoneBefore);

        // The whole paste is one step of undo.
        trigger(CommandId::EditUndo);
        // A single Undo that restores the whole stream shows that buttons, extra commands and zone
        // were changed in one step.
        EXPECT_EQ(stream(target), before);
        EXPECT_FALSE(target->document().canUndo());
    }
    EXPECT_TRUE(asker->errors.empty());
}

TEST_F(ClipboardTest, ControllerPageOnAKeypadNeedsEngineeringMode) {
    open({kDeviceTypeK2210});
    DeviceWindow* source = show(0, 0);
    trigger(CommandId::EditCopyKeypad);
    DeviceWindow* target = show(1, 0);
    const Bytes before = stream(target);

    trigger(CommandId::EditPaste);
    // asker->errors records the id of each error shown: exactly one here, and the target's stream
    // is unchanged.
    ASSERT_EQ(asker->errors, std::vector<int>{21150});
    EXPECT_EQ(asker->errorTexts[0], "Can't paste MZA1 buttons onto a K2210 page.");
    EXPECT_EQ(stream(target), before);

    // With Shift, Ctrl and Alt reported as held, closing the about box is what lets the second
    // paste through.
    app.setModifierQuery([] { return Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier; });
    ASSERT_TRUE(app.aboutBoxClosed());
    // The zone question is still asked and answered No, and only the button groups are compared
    // afterwards, not the extra commands.
    asker->answers = {QMessageBox::No};
    trigger(CommandId::EditPaste);
    // Still one error: the second paste raises no new one.
    EXPECT_EQ(asker->errors.size(), 1u);
    expectPageCopied(source->document().device(), 0, target->document().device(), 0, false);
}

TEST_F(ClipboardTest, RefusedPastesAreShownWithTheirNumbersAndChangeNothing) {
    open({kDeviceTypeMZA1});
    DeviceWindow* source = show(0, 0);
    DeviceWindow* target = show(1, 0);
    const Bytes before = stream(target);

    struct Case {
        const char* what;
        std::function<void()> copy;
        int error;
    };
    const Case cases[] = {
        {"two buttons", [&] { source->view()->setSelection({3, 4}); ASSERT_TRUE(clip().copySelection(*source)); }, 21160},
        {"a button without macro", [&] { ASSERT_TRUE(clip().copyButton(*target, 9)); }, 21161},
        {"a damaged block", [&] { clip().channel().write(QByteArray(84, '\x01')); }, 60240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        asker->errors.clear();
        c.copy();
        // The target window is shown again before every paste.
        frame->showDevice(1);
        choose(target, 12, "Paste Macro");
        EXPECT_EQ(asker->errors, std::vector<int>{c.error});
        EXPECT_EQ(stream(target), before);
    }

    // A single button's macro does go onto the button.
    asker->errors.clear();
    ASSERT_TRUE(clip().copyButton(*source, 3));
    choose(target, 12, "Paste Macro");
    EXPECT_TRUE(asker->errors.empty());
    const auto* pasted = slotOf(target->document().device(), model::kGroupPress, model::kButtonGroupKey, 12).macro.get();
    ASSERT_NE(pasted, nullptr);
    // The pasted macro equals the source's macro by value, with the source slot found through
    // storedButton as elsewhere.
    EXPECT_EQ(*pasted, *slotOf(source->document().device(), model::kGroupPress, model::kButtonGroupKey,
                               model::storedButton(source->document().device(), 3)).macro);
}

TEST_F(ClipboardTest, PasteWarningStaysAwayOnceItsBoxIsTicked) {
    open({kDeviceTypeMZA1});
    DeviceWindow* source = show(0, 0);
    source->view()->setSelection({1, 2});
    trigger(CommandId::EditCopy);
    DeviceWindow* target = show(1, 0);
    const Bytes before = stream(target);

    // No with the box ticked: nothing pasted, but the choice is kept.
    asker->pasteReplies = {{false, true}};
    trigger(CommandId::EditPaste);
    EXPECT_EQ(stream(target), before);
    // The ticked box is saved even though the paste was declined.
    EXPECT_TRUE(hidePasteWarning());

    trigger(CommandId::EditPaste);
    // The second paste shows no new warning and goes ahead, so the target now differs from before.
    EXPECT_EQ(asker->pasteWarnings.size(), 1u) << "not asked again";
    EXPECT_NE(stream(target), before);
    // Button 2 was part of the copied selection {1, 2}; its text now matches the source's.
    EXPECT_EQ(slotOf(target->document().device(), model::kGroupPress, model::kButtonGroupKey, 2).text,
              slotOf(source->document().device(), model::kGroupPress, model::kButtonGroupKey,
                     model::storedButton(source->document().device(), 2)).text);
}

TEST_F(ClipboardTest, PasteIsOfferedOnlyWhileTheClipboardHoldsTheProgramsType) {
    open({});
    DeviceWindow* w = show(0, 0);
    // The context menu's Paste and Paste Macro must follow the enabled state of the Edit menu's
    // Paste, which the lambda returns.
    auto offered = [&] {
        auto [menu, paste] = menuItem(w, 7, "Paste");
        auto [menu2, pasteMacro] = menuItem(w, 7, "Paste Macro");
        const bool edit = frame->action(CommandId::EditPaste)->isEnabled();
        EXPECT_EQ(paste->isEnabled(), edit);
        EXPECT_EQ(pasteMacro->isEnabled(), edit);
        return edit;
    };
    EXPECT_FALSE(offered());
    // Plain text is not the program's format, so Paste stays off.
    QGuiApplication::clipboard()->setText(QStringLiteral("Lounge"));
    EXPECT_FALSE(offered()) << "text of another program";

    trigger(CommandId::EditCopyKeypad);
    EXPECT_TRUE(offered());
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // A copy puts exactly one format on the clipboard, kClipboardMimeType.
    EXPECT_EQ(data->formats(), QStringList{QString::fromLatin1(kClipboardMimeType)});

    // Another program takes the clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("Hall"));
    EXPECT_FALSE(offered());
}

TEST_F(ClipboardTest, CutTakesTheSelectedMacrosOffInOneUndoStepUnlessTheCopyFails) {
    open({});
    DeviceWindow* w = show(0, 1);
    const Bytes before = stream(w);
    w->view()->setSelection({77, 78, 80});

    // A clipboard that cannot be written: said so, and nothing is cut.
    const std::string blocker = tmp.file("not-a-folder");
    // A file named not-a-folder makes blocker + "/clip" a path that cannot be written, so the
    // channel's write fails.
    std::ofstream(blocker) << "x";
    clip().setChannel(std::make_unique<FileClipboardChannel>(QString::fromStdString(blocker + "/clip")));
    trigger(CommandId::EditCut);
    // The failed copy shows one error, and no macro is removed.
    EXPECT_EQ(asker->errors, std::vector<int>{62008});
    EXPECT_EQ(stream(w), before);

    clip().setChannel(std::make_unique<FileClipboardChannel>(QString::fromStdString(tmp.file("clip"))));
    trigger(CommandId::EditCut);
    // This time the cut's copy reached the clipboard channel.
    EXPECT_TRUE(clip().canPaste());
    for (std::uint32_t button : {77u, 78u, 80u})
        EXPECT_EQ(slotOf(w->document().device(), model::kGroupPress, model::kButtonGroupKey, button).macro, nullptr);
    // One Undo brings back all three macros and leaves nothing more to undo.
    trigger(CommandId::EditUndo);
    EXPECT_EQ(stream(w), before);
    EXPECT_FALSE(w->document().canUndo());
}

TEST_F(ClipboardTest, FolderChannelsTellEachOtherOfACopy) {
    const QString folder = QString::fromStdString(tmp.file("shared"));
    FileClipboardChannel writer(folder);
    // Two separate channel objects share one folder.
    FileClipboardChannel reader(folder);
    EXPECT_FALSE(reader.hasBlock());
    QSignalSpy changed(&reader, &ClipboardChannel::changed);
    const QByteArray bytes("\x00\x01\x02 block", 9);
    writer.write(bytes);
    // Waits up to 10 seconds for the reader's changed signal; the isEmpty check also accepts a
    // signal that arrived before the wait began.
    ASSERT_TRUE(changed.wait(10000) || !changed.isEmpty());
    EXPECT_TRUE(reader.hasBlock());
    EXPECT_EQ(reader.read(), bytes);

    // A file of another kind in the folder is no copy.
    std::ofstream(reader.filePath().toStdString(), std::ios::trunc) << "text/plain\nLounge";
    EXPECT_FALSE(reader.hasBlock());
    EXPECT_EQ(reader.read(), std::nullopt);
}

// Two runs of the built program on the offscreen platform, whose clipboard
// stays inside each process: the copy goes through a shared folder.
TEST_F(ClipboardTest, PageCopiedInOneRunOfTheProgramArrivesWholeInAnother) {
    const std::string from = makeHouse("from.mza", {});
    const std::string to = makeHouse("to.mza", {kDeviceTypeMZA1});
    auto run = [&](const QStringList& args, QByteArray* err = nullptr) {
        // Both runs use the same registry file and the same clipboard folder, passed through
        // kClipboardDirVariable, so what the first run copies is there for the second.
        return runProgram(args, tmp.file("program-registry"),
                          {{kClipboardDirVariable, QString::fromStdString(tmp.file("shared-clipboard"))}}, err);
    };
    // The target device as it was, to check the refused paste against.
    const model::DeviceData before = model::SystemFile::open(to, {}, model::SystemFile::Access::ReadOnly).openDevice(1);

    QByteArray err;
    // Copies page 3 of slot 0 in from.mza.
    ASSERT_EQ(run({"--copy-page", "3", QString::fromStdString(from), "0"}, &err), 0) << err.toStdString();
    // Without --yes the zone question is answered Cancel: nothing is pasted.
    EXPECT_EQ(run({"--paste-page", "5", QString::fromStdString(to), "1"}, &err), 1);
    // The refusal is reported on stderr and mentions the Zone setup question.
    EXPECT_TRUE(err.contains("Zone setup")) << err.toStdString();
    EXPECT_EQ(model::writeDeviceStream(model::SystemFile::open(to, {}, model::SystemFile::Access::ReadOnly).openDevice(1)), model::writeDeviceStream(before));

    // With --yes the zone question is answered Yes, so the zone is taken as well, as the last
    // check confirms.
    ASSERT_EQ(run({"--paste-page", "5", QString::fromStdString(to), "1", "--yes"}, &err), 0) << err.toStdString();
    const model::DeviceData source = model::SystemFile::open(from, {}, model::SystemFile::Access::ReadOnly).openDevice(0);
    const model::DeviceData pasted = model::SystemFile::open(to, {}, model::SystemFile::Access::ReadOnly).openDevice(1);
    expectPageCopied(source, 3, pasted, 5, true);
    EXPECT_EQ(pasted.zones[5], source.zones[3]);
}

}  // namespace
}  // namespace kv::designer::test
