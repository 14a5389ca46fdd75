/*
 * Tests the macro editor controller end to end through the EditorTest fixture. Each test opens a
 * controller on a slot of the fixture's document and drives its panes, row operations, library
 * pane and close checks. It then compares the shown rows, the numbers recorded by the asker and
 * the macro stored in the document. Tests share one document, settings file and asker, so within a
 * test a later open sees what an earlier accept wrote and what earlier calls remembered. The last
 * test compiles accepted macros with a resolver that numbers codes in first-seen order and
 * compares hex dumps.
 */
#include "EditorFixture.h"

#include "compiler/MacroCompiler.h"
#include "designer/macroeditor/MacroEditorMessages.h"
#include "model/MacroText.h"
#include "model/ModelMessages.h"

#include <cstdio>
#include <map>

namespace kv::designer::macroeditor::test {
namespace {

using model::EditKind;

// The step list as "level:text" lines (library steps with " / line2").
std::vector<std::string> shown(const MacroEditorController& c) {
    std::vector<std::string> out;
    // Each row becomes one string so a whole list compares in one expectation, e.g. level 0 with
    // line1 "Serial Port (9600 8N1):" and line2 "PWR ON\r" gives "0:Serial Port (9600 8N1): / PWR
    // ON\r".
    for (const auto& r : c.rows())
        out.push_back(std::to_string(r.level) + ":" + r.line1 + (r.line2.empty() ? "" : " / " + r.line2));
    return out;
}

using Lines = std::vector<std::string>;

// The second argument of open is the engineering flag: only an engineering editor offers the
// Direct type, and the chosen type is remembered across controllers until the fixture forgets it.
TEST_F(EditorTest, TitleAndRememberedStepType) {
    doc.setSlotText({model::kGroupPress, 254, 10}, "TV On");
    auto ed = open(10, true);
    EXPECT_EQ(ed->title(), "Macro Editor - [TV On]");
    // Slot 11 has no text, so the title has no bracketed part.
    EXPECT_EQ(open(11)->title(), "Macro Editor");
    EXPECT_EQ(ed->chosenType(), StepType::Library);

    ed->chooseType(StepType::Direct);
    EXPECT_EQ(open(11, true)->chosenType(), StepType::Direct);  // remembered for the process
    EXPECT_EQ(open(11, false)->chosenType(), StepType::Library);  // not offered: the first type
    auto plain = open(11, false);
    plain->chooseType(StepType::Direct);
    // A non-engineering editor ignores the choice of Direct and keeps Library.
    EXPECT_EQ(plain->chosenType(), StepType::Library);
    // A refused insert returns nullopt and beeps; this is the only beep in the test, hence a count
    // of 1.
    EXPECT_EQ(plain->insertFromPane(StepType::Direct, 0), std::nullopt);
    EXPECT_EQ(asker.beeps, 1);
}

// Every pane's step is inserted, edited through its dialog, moved and
// deleted, and reaches the document as the stored step it shows.
TEST_F(EditorTest, EveryStepTypeIsInsertedEditedMovedAndDeleted) {
    // One row of the table: how to fill the pane, the rows the insert should show, the dialog the
    // step opens, an optional edit and the line1 expected after it.
    struct Case {
        StepType type;
        std::function<void(MacroEditorController&)> setPane;
        Lines inserted;
        MacroEditorController::EditDialog dialog;
        std::function<bool(MacroEditorController&, std::size_t)> edit;  // null: nothing to edit
        std::string edited;
    };
    using D = MacroEditorController::EditDialog;
    // Toggle and Stop have no pane values and no dialog, so their setPane and edit are null.
    const std::vector<Case> cases = {
        {StepType::Delay, [](auto& c) { c.delayPane.tenths = 25; }, {"0:Pause for 2.5 seconds"}, D::Delay,
         [](auto& c, std::size_t r) { return c.editDelay(r, DelayPane{parseDelay("12.3")}); }, "Pause for 12.3 seconds"},
        {StepType::Direct, [](auto& c) { c.directPane.fields[0] = "0B"; },
         {"0:Command Bytes: 0B 00 00 00 00 00 00"}, D::Direct,
         [](auto& c, std::size_t r) {
             DirectPane p;
             p.fields = {"1", "2", "3", "4", "5", "6", "7"};
             return c.editDirect(r, p);
         },
         "Command Bytes: 01 02 03 04 05 06 07"},
        {StepType::Toggle, nullptr, {"0:Toggle between the following two codes", "1:End"}, D::None, nullptr, ""},
        {StepType::Stop, nullptr, {"0:Stop running the macro at this point"}, D::None, nullptr, ""},
        {StepType::Rs232, [](auto& c) { c.rs232Pane.text = "PWR ON\\r"; },
         {"0:Serial Port (9600 8N1): / PWR ON\\r"}, D::Rs232,
         [](auto& c, std::size_t r) {
             Rs232Pane p;
             p.text = "50 57 52 20 4F 46 46 0D";
             p.hex = true;
             p.baudIndex = 3;
             return c.editRs232(r, p);
         },
         "Serial Port (1200 8N1):"},
        {StepType::Repeat, [](auto& c) { c.repeatPane = {model::kRepeatCount, 5}; }, {"0:Repeat 5 times", "1:End"},
         D::Repeat, [](auto& c, std::size_t r) { return c.editRepeat(r, RepeatPane{model::kRepeatForever, 0}); },
         "Repeat Forever"},
        {StepType::StatusTest, [](auto& c) { c.statusPane.condition = 11; },
         {"0:If This Zone is muted then", "1:Else", "1:End"}, D::StatusTest,
         [](auto& c, std::size_t r) { return c.editStatusTest(r, StatusTestPane{15}); }, "If Page Trigger is set then"},
        {StepType::Internal,
         [](auto& c) {
             c.internalPane.chooseFunction(1);  // Source
             c.internalPane.value = 2;
         },
         {"0:[This Unit] [This Zone] Select Source 3"}, D::Internal,
         [](auto& c, std::size_t r) {
             InternalPane p(model::kDeviceTypeMZA1);
             p.select(2, 0, 5, 0x84);
             return c.editInternal(r, p);
         },
         "[Unit 1] [Zone 6] Volume Down"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(int(c.type)));
        auto ed = open(10, true);
        if (c.setPane) c.setPane(*ed);
        // Between two delays, so the move has somewhere to go.
        ed->delayPane.tenths = 1;
        ASSERT_EQ(ed->insertFromPane(StepType::Delay, 0), 0u);
        ASSERT_EQ(ed->insertFromPane(StepType::Delay, 1), 1u);
        if (c.setPane) c.setPane(*ed);
        // The step under test goes to row 1, between the two delays, and its markers (End, Else)
        // follow it.
        ASSERT_EQ(ed->insertFromPane(c.type, 1), 1u);
        Lines expected = {"0:Pause for 0.1 seconds"};
        expected.insert(expected.end(), c.inserted.begin(), c.inserted.end());
        expected.push_back("0:Pause for 0.1 seconds");
        EXPECT_EQ(shown(*ed), expected);

        // Only the row of the step itself is asked for its dialog; markers are never edited.
        EXPECT_EQ(ed->editDialogFor(1), c.dialog);
        if (c.edit) {
            ASSERT_TRUE(c.edit(*ed, 1));
            EXPECT_EQ(ed->rows()[1].line1, c.edited);
        }
        const Lines before = shown(*ed);
        // Moved to the end and back to the front: its block travels along.
        ASSERT_TRUE(ed->moveRow(1, ed->list().size()));
        Lines atEnd = before;
        atEnd.erase(atEnd.begin() + 1, atEnd.begin() + 1 + std::ptrdiff_t(c.inserted.size()));
        atEnd.insert(atEnd.end(), before.begin() + 1, before.begin() + 1 + std::ptrdiff_t(c.inserted.size()));
        EXPECT_EQ(shown(*ed), atEnd);
        // After the first move the step's head is row 2, behind the one remaining delay, and it is
        // moved to the front.
        ASSERT_TRUE(ed->moveRow(2, 0));
        // substr drops the "level:" prefix of before[1] and cuts it to line1's length. This strips
        // the " / line2" part that an RS-232 step shows.
        EXPECT_EQ(ed->rows()[0].line1, before[1].substr(2, ed->rows()[0].line1.size()));

        // Stored as shown (a lone toggle or a stop before other steps is
        // kept as it is).
        asker.closeAnswers = {model::CloseAnswer::KeepMacro};
        // The scripted answer is consumed by the close check. It is cleared afterwards so a
        // leftover answer cannot satisfy a question in the next case.
        ASSERT_TRUE(ed->accept());
        asker.closeAnswers.clear();
        const model::CommandSlot* slot = doc.slot({model::kGroupPress, 254, 10});
        ASSERT_TRUE(slot && slot->macro);
        // Three stored steps (two delays and the step) whatever markers are shown: End and Else
        // rows add nothing to the count.
        EXPECT_EQ(slot->macro->count, 3);

        auto again = open(10, true);
        EXPECT_EQ(shown(*again), shown(*ed));
        // Row 0 is the moved step, so deleting it takes its whole block and leaves the two delays.
        ASSERT_TRUE(again->deleteRow(0));
        EXPECT_EQ(shown(*again), (Lines{"0:Pause for 0.1 seconds", "0:Pause for 0.1 seconds"}));
        EXPECT_TRUE(asker.shown.empty());
        doc.clearMacro({model::kGroupPress, 254, 10});
    }
}

// Builds a repeat holding a status test whose then-part is a stop and whose else-part is a toggle,
// then checks levels, marker protection, moves, copies and deletes of whole blocks.
TEST_F(EditorTest, BlocksNestMoveCopyAndDeleteWhole) {
    auto ed = open();
    ed->repeatPane = {model::kRepeatCount, 3};
    ASSERT_EQ(ed->insertFromPane(StepType::Repeat, 0), 0u);
    ed->statusPane.condition = 1;
    ASSERT_EQ(ed->insertFromPane(StepType::StatusTest, 1), 1u);      // inside the repeat
    ASSERT_EQ(ed->insertFromPane(StepType::Stop, 2), 2u);            // then-part
    // Row 4 is the first row after the Else at row 3, so the toggle lands in the else-part.
    ASSERT_EQ(ed->insertFromPane(StepType::Toggle, 4), 4u);          // else-part
    EXPECT_EQ(shown(*ed), (Lines{"0:Repeat 3 times", "1:If Source 1 is selected then",
                                 "2:Stop running the macro at this point", "2:Else",
                                 "2:Toggle between the following two codes", "3:End", "2:End", "1:End"}));

    // Markers are neither deleted nor moved alone; a block not into itself.
    for (std::size_t marker : {3u, 5u, 7u}) {
        EXPECT_FALSE(ed->deleteRow(marker));
        EXPECT_FALSE(ed->moveRow(marker, 0));
    }
    // Row 3 lies inside the status test's own block, so it cannot be a target for that block.
    EXPECT_FALSE(ed->moveRow(1, 3));
    // Seven beeps: two refused calls for each of the three markers, plus the move into itself.
    EXPECT_EQ(asker.beeps, 7);

    // The status test (and what it holds) moved out of the repeat.
    ASSERT_TRUE(ed->moveRow(1, 8));
    EXPECT_EQ(shown(*ed), (Lines{"0:Repeat 3 times", "1:End", "0:If Source 1 is selected then",
                                 "1:Stop running the macro at this point", "1:Else",
                                 "1:Toggle between the following two codes", "2:End", "1:End"}));
    // Copied into the repeat.
    ASSERT_TRUE(ed->copyRow(2, 1));
    EXPECT_EQ(ed->storedSteps(), 7);
    EXPECT_EQ(ed->rows()[1].level, 1);
    EXPECT_EQ(ed->rows()[4].line1, "Toggle between the following two codes");
    EXPECT_EQ(ed->rows()[4].level, 2);

    // Deleting a head takes its block.
    ASSERT_TRUE(ed->deleteRow(0));
    EXPECT_EQ(ed->storedSteps(), 3);
    EXPECT_EQ(shown(*ed).front(), "0:If Source 1 is selected then");

    // Stored counts of a status test: two before the Else, one after.
    auto st = open(20);
    ASSERT_EQ(st->insertFromPane(StepType::StatusTest, 0), 0u);
    // The first two inserts at row 1 both go into the then-part, pushing the Else to row 3. Row 4
    // is then inside the else-part.
    for (std::size_t at : {1u, 1u, 4u}) ASSERT_TRUE(st->insertFromPane(StepType::Delay, at));
    ASSERT_TRUE(st->accept());
    const model::Macro& m = *doc.slot({model::kGroupPress, 254, 20})->macro;
    EXPECT_EQ(m.steps[0].data[3], 3);
    EXPECT_EQ(m.steps[0].data[4], 2);
}

TEST_F(EditorTest, FullMacroRefusesInsertAndCopy) {
    auto ed = open();
    ed->delayPane.tenths = 10;
    // 63 delays plus the toggle reach the 64 stored steps this test treats as full. The toggle's
    // End marker is not counted.
    for (int i = 0; i < 63; ++i) ASSERT_TRUE(ed->insertFromPane(StepType::Delay, 0));
    ASSERT_TRUE(ed->insertFromPane(StepType::Toggle, 0));  // 64 stored, markers free
    EXPECT_EQ(ed->storedSteps(), 64);
    // Two refused inserts show 21255 and the refused copy shows 21256, the sequence checked below.
    EXPECT_FALSE(ed->insertFromPane(StepType::Stop, 0));
    EXPECT_FALSE(ed->insertFromPane(StepType::Delay, 3));
    EXPECT_FALSE(ed->copyRow(2, 0));
    EXPECT_EQ(asker.shown, (std::vector<int>{21255, 21255, 21256}));
    EXPECT_TRUE(ed->moveRow(2, 0));  // a move does not add steps
    EXPECT_EQ(ed->storedSteps(), 64);
}

TEST_F(EditorTest, PaneValueErrorsAreShownAndNothingIsInserted) {
    // Each pane value is invalid: an unknown escape, a repeat count of 61 and a delay of zero.
    // Each insert must fail with its own message and leave the list empty.
    auto ed = open();
    ed->rs232Pane.text = "AB\\q";
    ed->repeatPane = {model::kRepeatCount, 61};
    ed->delayPane.tenths = 0;
    EXPECT_FALSE(ed->insertFromPane(StepType::Rs232, 0));
    EXPECT_FALSE(ed->insertFromPane(StepType::Repeat, 0));
    EXPECT_FALSE(ed->insertFromPane(StepType::Delay, 0));
    EXPECT_TRUE(ed->list().empty());
    EXPECT_EQ(asker.shown, (std::vector<int>{21452, kMsgRepeatCount, kMsgDelayRange}));
    // The message text for the RS-232 error quotes the escape it rejected.
    EXPECT_NE(asker.texts[0].find("\\q"), std::string::npos);
    EXPECT_EQ(ed->rs232ErrorOffset(), 3u);  // the caret goes to the bad escape

    // An edit that fails leaves the step as it was.
    ed->delayPane.tenths = 15;
    ASSERT_TRUE(ed->insertFromPane(StepType::Delay, 0));
    // A delay of zero is refused for edits too, and the row still shows the earlier 1.5 seconds.
    EXPECT_FALSE(ed->editDelay(0, DelayPane{0}));
    EXPECT_EQ(ed->rows()[0].line1, "Pause for 1.5 seconds");
    // The delay entered last is where the next editor's pane starts.
    EXPECT_EQ(open()->delayPane.tenths, 15);
}

// ---- the library pane -----------------------------------------------------------------

TEST_F(EditorTest, LibraryPaneOpensTheRememberedLibraryAndRemote) {
    // Nothing stored: no library, no message.
    EXPECT_FALSE(open()->hasLibrary());
    EXPECT_EQ(open()->remoteLabels()[0], "(none)");
    EXPECT_EQ(open()->libraryName(), "(none)");

    const std::string lib = makeLibrary("main.cml");
    // The fallback path of the library section, then the editor's own.
    settings.WriteSettingString("Command Library", "Command Library", lib, false);
    {
        auto ed = open();
        ASSERT_TRUE(ed->hasLibrary());
        EXPECT_EQ(ed->libraryName(), lib);
        EXPECT_EQ(ed->remoteLabels(), (std::array<std::string, 3>{"Acme", "TV", "T100"}));  // the first remote
        EXPECT_EQ(ed->functionNames(), (std::vector<std::string>{"Power", "Mute"}));
        ASSERT_EQ(ed->remotes().size(), 2u);
        // A chosen remote is remembered and offered first by the next editor. A remote not in the
        // library is refused.
        ASSERT_TRUE(ed->chooseRemote(ed->remotes()[1]));
        EXPECT_FALSE(ed->chooseRemote({"Nobody", "X", "Y"}));
    }
    {
        auto ed = open();
        EXPECT_EQ(ed->remoteLabels(), (std::array<std::string, 3>{"Zeta", "Amp", "A1"}));  // remembered
        // reject closes the library, so hasLibrary is false after it.
        ed->reject();
        EXPECT_FALSE(ed->hasLibrary());
    }
    // A stored path that does not open leaves the editor quietly without a library: no message and
    // no beep, unlike a failed openLibrary by name.
    settings.WriteSettingString("Macro Editor", "Command Library", dir.file("missing.cml"), false);
    EXPECT_FALSE(open()->hasLibrary());
    EXPECT_TRUE(asker.shown.empty());
    EXPECT_EQ(asker.beeps, 0);
}

TEST_F(EditorTest, LibraryHeldByAnotherProgramIsLeftAlone) {
    const std::string lib = makeLibrary("held.cml");
    settings.WriteSettingString("Macro Editor", "Command Library", lib, false);
    // A second registry entry stands for another program. Its query handler answers that it holds
    // lib, and its process number is made from the test's own pid.
    desktop::ProcessRegistry holder(cfg);
    holder.setQueryHandler(desktop::libraryHolderHandler([&] { return std::vector<std::string>{lib}; }));
    ASSERT_TRUE(holder.RegisterProcess(std::uint32_t(3000000 + ::getpid() % 1000), desktop::kLibraryEditorServices));

    auto ed = open();
    EXPECT_FALSE(ed->hasLibrary());  // quietly without a library
    EXPECT_TRUE(asker.shown.empty());

    // Asked for by name it is refused with 21310, and nothing changes.
    EXPECT_FALSE(ed->openLibrary(lib));
    EXPECT_EQ(asker.shown, std::vector<int>{21310});
    EXPECT_NE(asker.texts[0].find(lib), std::string::npos);
    EXPECT_FALSE(ed->hasLibrary());
    // The holder is unregistered before the fixture's registry is torn down.
    holder.UnregisterProcess();
}

// The program answers the other programs from this list: it must name the
// library the editor holds, and nothing once the editor has let go, also
// after an open that failed.
TEST_F(EditorTest, HeldLibrariesFollowTheLibraryTheEditorHolds) {
    const std::string lib = makeLibrary("main.cml");
    const std::string other = makeLibrary("other.cml");
    settings.WriteSettingString("Macro Editor", "Command Library", lib, false);
    EditorLibraries held;
    auto env = this->env();
    // Through heldLibraries the editor reports which library path it holds. The list must track
    // open, failed open, reject and destruction.
    env.heldLibraries = &held;
    using Paths = std::vector<std::string>;
    {
        MacroEditorController ed(doc, model::SlotPlace{model::kGroupPress, 254, 10}, env);
        EXPECT_EQ(held.paths(), Paths{lib});
        ASSERT_TRUE(ed.openLibrary(other));
        EXPECT_EQ(held.paths(), Paths{other});
        EXPECT_FALSE(ed.openLibrary(dir.file("missing.cml")));
        // A failed open drops the library held before it, so nothing is listed.
        EXPECT_EQ(held.paths(), Paths{});
        ASSERT_TRUE(ed.openLibrary(lib));
        ed.reject();
        EXPECT_EQ(held.paths(), Paths{});
    }
    {
        // Two editors on one library: listed until both have gone.
        auto first = std::make_unique<MacroEditorController>(doc, model::SlotPlace{model::kGroupPress, 254, 10}, env);
        MacroEditorController second(doc, model::SlotPlace{model::kGroupPress, 254, 11}, env);
        // Destroying the first editor leaves lib listed, because the second editor on slot 11
        // still holds it.
        first.reset();
        EXPECT_EQ(held.paths(), Paths{lib});
    }
    EXPECT_EQ(held.paths(), Paths{});
    // The only message in this test is the one shown for the open of the missing file.
    EXPECT_EQ(asker.shown, std::vector<int>{kMsgCannotOpenLibrary});
}

TEST_F(EditorTest, OpeningAnotherLibraryChecksItsKind) {
    const std::string ir = makeLibrary("ir.cml");
    const std::string serial = dir.file("serial.cml");
    // The serial library is made with a creation kind, while makeLibrary's default flags of 0 give
    // the infrared kind the cases below rely on.
    ASSERT_TRUE(ircode::Library::create(serial, ircode::kCreateKind8));
    const std::string notLib = dir.file("text.cml");
    std::FILE* f = std::fopen(notLib.c_str(), "w");
    std::fputs("not a library", f);
    std::fclose(f);
    // These flag values are pinned as they are; the cases below check the refusals that follow
    // from the kinds.
    EXPECT_EQ(libraryOpenFlags(LibraryKind::Any), 1u);
    EXPECT_EQ(libraryOpenFlags(LibraryKind::Infrared), 5u);
    EXPECT_EQ(libraryOpenFlags(LibraryKind::Rs232), 9u);

    struct Case {
        std::string path;
        LibraryKind kind;
        int message;  // 0: opens
    } cases[] = {
        {ir, LibraryKind::Rs232, 21316},     {serial, LibraryKind::Infrared, 21315},
        {notLib, LibraryKind::Any, 21312},   {dir.file("none.cml"), LibraryKind::Any, 21312},
        {serial, LibraryKind::Rs232, 0},     {ir, LibraryKind::Infrared, 0},
    };
    auto ed = open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Reopening ir before each case lets a failing case show that a loaded list is emptied.
        ASSERT_TRUE(ed->openLibrary(ir));  // a library in use before each case
        asker.shown.clear();
        asker.beeps = 0;
        EXPECT_EQ(ed->openLibrary(c.path, c.kind), c.message == 0);
        if (c.message) {
            EXPECT_EQ(asker.shown, std::vector<int>{c.message});
            EXPECT_EQ(asker.beeps, 1);
            EXPECT_FALSE(ed->hasLibrary());  // the list is emptied
            EXPECT_TRUE(ed->functionNames().empty());
        } else {
            EXPECT_TRUE(ed->hasLibrary());
            // A successful open stores both the file path and its folder in the settings.
            EXPECT_EQ(settings.ReadSettingString("Macro Editor", "Command Library", "", 260, false), c.path);
            EXPECT_EQ(settings.ReadSettingString("Command Library", "Directory", "", 260, false), dir.path());
        }
    }
    EXPECT_EQ(ed->libraryFolder(), dir.path());
    EXPECT_EQ(ed->remoteLabels()[0], "Acme");  // the first remote of the last one opened
}

TEST_F(EditorTest, LibraryFunctionsAreAddedWithTheOutputPortAndEditedThroughTheInfraredDialog) {
    settings.WriteSettingString("Macro Editor", "Command Library", makeLibrary("fns.cml"), false);
    // Slot 7 is key 6, whose infrared output port is 3.
    auto ed = open(7);  // key 6: port 3
    EXPECT_EQ(ed->irOutputPort, 3);
    ASSERT_EQ(ed->insertLibraryFunction("Power", 0), 0u);
    EXPECT_EQ(shown(*ed), Lines{"0:Port 3: Acme / TV / T100 / Power"});
    const model::CodeObject code = *ed->list()[0].code;
    // Port 3 gives mask 0x04, and port 2 gives 0x02 below: one bit per port, starting at bit 0 for
    // port 1.
    EXPECT_EQ(code.portMask, 0x04);
    // Volume is not a function of the current remote, so the insert fails with
    // kMsgFunctionNotInLibrary.
    EXPECT_FALSE(ed->insertLibraryFunction("Volume", 1));
    EXPECT_EQ(asker.shown, std::vector<int>{model::kMsgFunctionNotInLibrary});

    // The property set on the first step, with nobody else holding it.
    InfraredEdit first = InfraredEdit::fromStep(ed->list()[0]);
    first.repeatWhilePressed = true;
    ASSERT_TRUE(ed->editInfrared(0, first));
    EXPECT_TRUE(ed->list()[0].repeatWhilePressed());

    ed->irOutputPort = 1;
    // Lower-case "mute" still finds the function named Mute.
    ASSERT_EQ(ed->insertLibraryFunction("mute", 1), 1u);
    ASSERT_EQ(ed->editDialogFor(1), MacroEditorController::EditDialog::Infrared);
    const std::uint32_t mutePeriod = ed->list()[1].code->period;
    InfraredEdit e = InfraredEdit::fromStep(ed->list()[1]);
    EXPECT_FALSE(e.repeatWhilePressed);
    EXPECT_EQ(e.port, 1);
    e.minimumRepeats = 4;
    e.port = 2;
    e.repeatWhilePressed = true;

    // 21259: Cancel keeps the dialog open and changes nothing; Yes moves it.
    asker.repeatAnswers = {model::RepeatConflictAnswer::Cancel, model::RepeatConflictAnswer::MoveProperty};
    const model::EditList before = ed->list();
    EXPECT_FALSE(ed->editInfrared(1, e));
    // Cancel leaves the whole list unchanged, including the port, the repeats and the other step.
    EXPECT_EQ(ed->list(), before);
    EXPECT_TRUE(ed->editInfrared(1, e));
    EXPECT_EQ(asker.asked, (std::vector<int>{21259, 21259}));
    EXPECT_FALSE(ed->list()[0].repeatWhilePressed());
    EXPECT_TRUE(ed->list()[1].repeatWhilePressed());
    EXPECT_EQ(ed->list()[1].code->minRepeats, 4);
    EXPECT_EQ(ed->list()[1].code->portMask, 0x02);
    EXPECT_EQ(ed->list()[1].code->period, mutePeriod);  // the frequency was left as shown

    // A frequency typed in the dialog becomes the carrier period.
    e.kHz = 40.0;
    EXPECT_TRUE(ed->editInfrared(1, e));
    EXPECT_EQ(ed->list()[1].code->period, 25000u);

    // 26 minimum repeats is refused with kMsgMinimumRepeats, and the edit returns false.
    e.minimumRepeats = 26;
    EXPECT_FALSE(ed->editInfrared(1, e));
    EXPECT_EQ(asker.shown.back(), kMsgMinimumRepeats);

    // Without a library the pane offers nothing to drag.
    ed->reject();
    EXPECT_FALSE(ed->insertLibraryFunction("Power", 0));
}

// ---- closing ---------------------------------------------------------------------------

TEST_F(EditorTest, ClosingRunsTheChecksAndWritesOnlyOnOk) {
    const model::SlotPlace place{model::kGroupPress, 254, 10};
    settings.WriteSettingString("Macro Editor", "Command Library", makeLibrary("close.cml"), false);
    {
        auto ed = open();
        ASSERT_TRUE(ed->insertFromPane(StepType::Toggle, 0));
        // A toggle holding only one code triggers close check 21261. ReturnToEditor keeps the
        // editor and its library open and writes nothing.
        ASSERT_TRUE(ed->insertLibraryFunction("Power", 1));  // only one code in the toggle
        asker.closeAnswers = {model::CloseAnswer::ReturnToEditor};
        EXPECT_FALSE(ed->accept());
        EXPECT_EQ(asker.asked, std::vector<int>{21261});
        EXPECT_EQ(doc.slot(place)->macro, nullptr);
        EXPECT_TRUE(ed->hasLibrary());  // still open for the fix

        asker.closeAnswers = {model::CloseAnswer::KeepMacro};
        // KeepMacro writes the toggle and its code as 2 stored steps and releases the library.
        EXPECT_TRUE(ed->accept());
        ASSERT_NE(doc.slot(place)->macro, nullptr);
        EXPECT_EQ(doc.slot(place)->macro->count, 2);
        EXPECT_FALSE(ed->hasLibrary());
    }
    {
        // Cancel writes nothing.
        auto ed = open();
        // Row 0 is the toggle, and deleting it takes the code inside, emptying the list.
        ASSERT_TRUE(ed->deleteRow(0));
        ed->reject();
        EXPECT_EQ(doc.slot(place)->macro->count, 2);
        EXPECT_FALSE(ed->hasLibrary());
    }
    {
        // Emptied with OK: the slot loses its macro.
        auto ed = open();
        ASSERT_TRUE(ed->deleteRow(0));
        EXPECT_TRUE(ed->accept());
        EXPECT_EQ(doc.slot(place)->macro, nullptr);
    }
    {
        // 64 empty status tests make 256 instructions, one more than the
        // controller runs: refused without a question, nothing written.
        auto ed = open();
        // Each status test compiles to 4 instructions, so 64 give 256 and 63 give 252.
        for (int i = 0; i < 64; ++i) ASSERT_TRUE(ed->insertFromPane(StepType::StatusTest, 0));
        asker.asked.clear();
        EXPECT_FALSE(ed->accept());
        EXPECT_TRUE(asker.asked.empty());
        ASSERT_FALSE(asker.shown.empty());
        EXPECT_NE(asker.texts.back().find("256"), std::string::npos) << asker.texts.back();
        EXPECT_EQ(doc.slot(place)->macro, nullptr);
        ASSERT_TRUE(ed->deleteRow(0));  // 63 tests, 252 instructions
        EXPECT_TRUE(ed->accept());
        EXPECT_EQ(doc.slot(place)->macro->count, 63);
    }
}

// Steps made through the panes compile to the controller's instructions.
class FirstSeenResolver : public compiler::IrCodeResolver {
public:
    std::uint16_t resolve(const model::CodeObject& code) override {
        for (std::size_t i = 0; i < seen.size(); ++i)
            if (seen[i] == code) return std::uint16_t(i);
        seen.push_back(code);
        return std::uint16_t(seen.size() - 1);
    }
    std::vector<model::CodeObject> seen;
};

// Prints the first byte alone, then seven-byte groups each led by " | ": a separator goes before
// indices 1, 8, 15 and so on, so a block of 8 bytes prints as "01 | 0A 00 0B FE E7 02 00".
std::string hexBlock(const Bytes& b) {
    std::string out;
    char buf[4];
    for (std::size_t i = 0; i < b.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02X", b[i]);
        out += (i == 0 ? "" : (i - 1) % 7 == 0 ? " | " : " ") + std::string(buf);
    }
    return out;
}

TEST_F(EditorTest, MacrosBuiltInTheEditorCompileToTheExpectedInstructions) {
    settings.WriteSettingString("Macro Editor", "Command Library", makeLibrary("compile.cml"), false);
    struct Case {
        const char* name;
        std::function<void(MacroEditorController&)> build;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"status test with then and else parts",
         [](MacroEditorController& c) {
             c.statusPane.condition = 10;
             c.insertFromPane(StepType::StatusTest, 0);
             c.irOutputPort = 1;
             c.insertLibraryFunction("Mute", 1);
             c.delayPane.tenths = 10;
             c.insertFromPane(StepType::Delay, 3);
         },
         "06 | 03 01 00 00 00 00 00 | 04 01 02 0A FD 00 00 | 08 01 02 00 00 00 00 | 01 00 00 02 00 00 00 | "
         "07 00 01 00 00 00 00 | 02 00 01 00 00 00 00"},
        {"internal command packs command and unit",
         [](MacroEditorController& c) {
             c.internalPane.select(7, 255, 254, 2);
             c.insertFromPane(StepType::Internal, 0);
         },
         "01 | 0A 00 0B FE E7 02 00"},
        {"counted repeat uses R8 and jumps back to its first body step",
         [](MacroEditorController& c) {
             c.repeatPane = {model::kRepeatCount, 3};
             c.insertFromPane(StepType::Repeat, 0);
             c.insertLibraryFunction("Mute", 1);
             // After this choice, Power comes from the second remote. The resolver sees Mute first
             // and this Power second, giving indices 0 and 1.
             c.chooseRemote({"Zeta", "Amp", "A1"});
             c.insertLibraryFunction("Power", 2);
         },
         "05 | 03 08 03 00 00 00 00 | 01 00 00 02 00 00 00 | 01 00 00 02 00 01 00 | 0C 08 04 01 00 00 00 | "
         "09 08 03 01 00 00 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes slot 1, so it is cleared first.
        doc.clearMacro({model::kGroupPress, 254, 1});
        // Slot 1 is key 0, whose output port is 1.
        auto ed = open(1);  // key 0: port 1
        c.build(*ed);
        // No pane or library step in any build may show a message; otherwise the compiled block
        // would not match.
        EXPECT_TRUE(asker.shown.empty());
        ASSERT_TRUE(ed->accept());
        FirstSeenResolver r;
        EXPECT_EQ(hexBlock(compiler::CompileMacro(*doc.slot({model::kGroupPress, 254, 1})->macro, r)), c.expected);
    }
}

}  // namespace
}  // namespace kv::designer::macroeditor::test
