/*
 * Exercises the macro editor and its free helper functions through gtest cases. goodFunction
 * supplies a library function that passes every check, and sourceOf wraps it in a lookup for
 * addLibraryCommand. messageOf turns a thrown MessageError into its id, and shape renders an edit
 * list as kind@level pairs so expected layouts can be compared as strings. StepCountFit plays the
 * controller's fit check. The cases cover step limits, block levels on insert, copy and removal,
 * library code rules and limits, the single repeat-while-pressed property, close-time checks and
 * their order, and saving without a dialog.
 */
#include "model/MacroEditList.h"
#include "model/MacroMessages.h"
#include "model/ModelMessages.h"
#include "model/Rs232Escapes.h"

#include <gtest/gtest.h>

namespace kv::model {
namespace {

// Each test that needs a broken function starts from a fresh copy of this one and changes one
// field. The ten code bytes match 3 per category (2 × 3 = 6) plus one per sequence entry
// (repeatStart 2 + repeatLength 2 = 4), which is the arithmetic the size cases below follow.
// Popping one byte is therefore enough to be refused as corrupted.
LibraryFunction goodFunction() {
    LibraryFunction f;
    f.codeKind = 1;
    f.codeFormat = 2;
    f.period = 26316;
    f.categoryCount = 2;
    f.repeatStart = 2;
    f.repeatLength = 2;
    // Sustained with exactly one repeat is the case that LibraryCommandTakesCodeWithRulesApplied
    // expects to be raised to 2.
    f.minimumRepeats = 1;
    f.sustain = 1;
    f.dutyCycle = 50;
    // These three header values are expected to reappear in the CodeObject as framing, reserved2
    // and reserved1 respectively.
    f.reserved1 = 4;
    f.reserved2 = 0x40;
    f.captureProtocolVersion = 3;
    f.code = {0x60, 0xF0, 0x00, 0xA0, 0xFB, 0x00, 1, 2, 1, 2};
    return f;
}

// Its function is "Power", the only one sourceOf answers.
const LibraryKey kKey{"Acme", "TV", "T100", "Power"};

// The lookup holds its own copy of f and answers only keys whose function is "Power". Any other
// key gets nullopt, which addLibraryCommand reports as kMsgFunctionNotInLibrary. When calls is
// given, every lookup is counted, so a test can prove the library was never asked.
LibraryCodeSource sourceOf(LibraryFunction f, int* calls = nullptr) {
    return [f, calls](const LibraryKey& k) -> std::optional<LibraryFunction> {
        if (calls) ++*calls;
        if (k.function != "Power") return std::nullopt;
        return f;
    };
}

// Returns -1 when fn completes. Exceptions other than MessageError are not caught and fail the
// test.
int messageOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const MessageError& e) {
        return e.id();
    }
    return -1;
}

// Builds a library step without going through the editor. The last argument to
// codeObjectFromLibrary is the port, which is why the conflict text below reads "Port 1: …". hold
// gives the step the repeat-while-pressed property.
EditStep ir(const std::string& function = "Power", bool hold = false) {
    CodeObject c = codeObjectFromLibrary({"Acme", "TV", "T100", function}, goodFunction(), 1);
    return EditStep::library(c, hold);
}

// Stands in for the compiler's check: refuses macros of more than `maxSteps`
// steps with message 99, and counts what it is asked.
struct StepCountFit final : MacroFitCheck {
    int maxSteps;
    // Mutable because check is const. Tests reset it to see whether the fit check was reached at
    // all.
    mutable int asked = 0;
    explicit StepCountFit(int max) : maxSteps(max) {}
    std::optional<MessageError> check(const Macro& m) const override {
        ++asked;
        // Compares m.count, the number of stored steps, so End and Else markers never push a macro
        // over the limit.
        if (m.count > maxSteps) return MessageError(99, "too long");
        return std::nullopt;
    }
};

// Kinds as the tests use them: 1 library, 2 delay, 4 stop, 5 toggle, 6 repeat, 7 status test, 9
// end, 10 else. A status test at the top gives "7@0 10@1 9@1 ".
std::string shape(const EditList& l) {
    std::string out;
    for (const auto& s : l) out += std::to_string(int(s.kind)) + "@" + std::to_string(s.level) + " ";
    return out;
}

TEST(MacroEditor, LimitsCountStoredStepsNotMarkers) {
    for (int limit : {kButtonMacroLimit, kExtraCommandMacroLimit}) {
        MacroEditor ed(limit);
        ed.insert(0, EditStep::repeat(kRepeatForever, 0));  // head + end marker
        ed.insert(1, EditStep::statusTest(10));             // inside: head + Else + end
        // Position 2 lies before the test's Else, so each delay lands in its then-branch. The loop
        // adds limit − 2 stored steps, and the repeat and test heads make up the other two.
        for (int i = 2; i < limit; ++i) ed.insert(2, EditStep::delay(0, 1));
        EXPECT_EQ(ed.storedSteps(), limit);
        EXPECT_GT(int(ed.list().size()), limit);
        EXPECT_EQ(messageOf([&] { ed.insert(0, EditStep::stop()); }), kMsgMacroFull) << limit;
        EXPECT_EQ(messageOf([&] { ed.addLibraryCommand(0, sourceOf(goodFunction()), kKey, 1); }), kMsgMacroFull);
        // A copy is refused with a different message from a single insert, even though the copy
        // holds only one step.
        EXPECT_EQ(messageOf([&] { ed.insertCopy(0, {EditStep::stop()}); }), kMsgNotEnoughFreeSteps);
        EXPECT_EQ(ed.storedSteps(), limit);
        EXPECT_EQ(ed.toMacro().count, limit);
    }
}

// A limit of 1 already filled by a Stop. The counter staying at 0 shows the full check runs before
// the library lookup.
TEST(MacroEditor, FullMacroRefusesBeforeTheLibraryIsAsked) {
    MacroEditor ed(1);
    ed.insert(0, EditStep::stop());
    int calls = 0;
    EXPECT_EQ(messageOf([&] { ed.addLibraryCommand(0, sourceOf(goodFunction(), &calls), kKey, 1); }), kMsgMacroFull);
    EXPECT_EQ(calls, 0);
}

TEST(MacroEditor, InsertingPlacesStepsAndBlocksAtTheLevelOfTheirPosition) {
    MacroEditor ed;
    ed.insert(0, EditStep::statusTest(1));  // 7@0 10@1 9@1
    ed.insert(1, EditStep::delay(1, 0));    // before the Else: then-branch
    // Position 3 is before the test's End, after the Else. The toggle's head and its own End land
    // at level 1, and the two codes inserted next go inside it at level 2.
    ed.insert(3, EditStep::toggle());       // before the end: else-branch
    ed.insert(4, ir("On"));
    ed.insert(5, ir("Off"));
    ed.insert(ed.list().size(), EditStep::stop());
    EXPECT_EQ(shape(ed.list()), "7@0 2@1 10@1 5@1 1@2 1@2 9@2 9@1 4@0 ");
    const Macro m = ed.toMacro();
    // Six stored steps: test, delay, toggle, two codes and Stop. The three markers (Else and two
    // Ends) are not stored.
    ASSERT_EQ(m.count, 6);
    EXPECT_EQ(m.steps[0].data[3], 4);  // test: delay, toggle, two codes
    EXPECT_EQ(m.steps[0].data[4], 1);  // one before the Else
    EXPECT_EQ(m.steps[2].data[0], 2);  // toggle: two codes

    // A copied selection keeps its inner levels relative to where it lands.
    EditList selection(ed.list().begin() + 3, ed.list().begin() + 7);  // the toggle block
    // Landing at top level shifts every copied level down by one: 5@1 → 5@0, 1@2 → 1@1, 9@2 → 9@1.
    ed.insertCopy(ed.list().size(), selection);
    EXPECT_EQ(shape(ed.list()), "7@0 2@1 10@1 5@1 1@2 1@2 9@2 9@1 4@0 5@0 1@1 1@1 9@1 ");
}

TEST(MacroEditor, DeletingABlockHeadTakesTheBlockMarkersCannotGoAlone) {
    MacroEditor ed;
    ed.insert(0, EditStep::delay(1, 0));
    ed.insert(1, EditStep::repeat(kRepeatCount, 2));  // 2@0 6@0 9@1
    ed.insert(2, EditStep::statusTest(11));            // 2@0 6@0 7@1 10@2 9@2 9@1
    ed.insert(3, EditStep::stop());
    ed.insert(ed.list().size(), EditStep::delay(2, 0));
    ASSERT_EQ(shape(ed.list()), "2@0 6@0 7@1 4@2 10@2 9@2 9@1 2@0 ");

    // Markers and out-of-range indexes are refused with false and leave the list unchanged.
    EXPECT_FALSE(ed.remove(4));  // Else
    EXPECT_FALSE(ed.remove(6));  // end of the repeat
    EXPECT_FALSE(ed.remove(99));
    // The head takes its whole block: 7@1, the nested Stop, 10@2 and 9@2 go together.
    EXPECT_TRUE(ed.remove(2));  // the test with its Else, Stop and end
    EXPECT_EQ(shape(ed.list()), "2@0 6@0 9@1 2@0 ");
    EXPECT_TRUE(ed.remove(1));
    EXPECT_EQ(shape(ed.list()), "2@0 2@0 ");
    EXPECT_TRUE(ed.remove(0));
    // Only the trailing delay is left.
    EXPECT_EQ(ed.storedSteps(), 1);
}

TEST(MacroEditor, LibraryCommandTakesCodeWithRulesApplied) {
    MacroEditor ed;
    // Port 3 becomes portMask 0x04, one bit per port counting from bit 0 for port 1.
    ed.addLibraryCommand(0, sourceOf(goodFunction()), kKey, 3);
    ASSERT_EQ(ed.list().size(), 1u);
    const CodeObject& c = *ed.list()[0].code;
    EXPECT_EQ(c.minRepeats, 2);  // sustained code with 1 repeat gets 2
    EXPECT_EQ(c.flags, CodeObject::kFlagRepeatWhilePressed);
    EXPECT_EQ(c.portMask, 0x04);
    EXPECT_EQ(c.framing, 4);     // reserved 1 of the header
    EXPECT_EQ(c.reserved2, 0x40);
    EXPECT_EQ(c.reserved1, 3);   // capture protocol version
    EXPECT_EQ(c.manufacturer + "/" + c.type + "/" + c.model + "/" + c.function, "Acme/TV/T100/Power");
    EXPECT_EQ(c.code, goodFunction().code);

    struct Case {
        const char* what;
        void (*change)(LibraryFunction&);
        int minRepeats;
    };
    // Only a sustained function with exactly one repeat is changed. Not sustained, zero and three
    // pass through as given.
    const Case repeats[] = {
        {"not sustained keeps 1", [](LibraryFunction& f) { f.sustain = 0; }, 1},
        {"sustained with 0 keeps 0", [](LibraryFunction& f) { f.minimumRepeats = 0; }, 0},
        {"sustained with 3 keeps 3", [](LibraryFunction& f) { f.minimumRepeats = 3; }, 3},
    };
    for (const auto& r : repeats) {
        LibraryFunction f = goodFunction();
        r.change(f);
        EXPECT_EQ(codeObjectFromLibrary(kKey, f, 1).minRepeats, r.minRepeats) << r.what;
    }
}

// Every refused case must leave the editor's list empty, so nothing is inserted before validation.
TEST(MacroEditor, CodesBeyondTheControllerLimitsAreRefused) {
    struct Case {
        const char* what;
        void (*change)(LibraryFunction&);
        int id;
    };
    const Case cases[] = {
        {"format 1", [](LibraryFunction& f) { f.codeFormat = 1; }, kMsgIrCodeUnknownFormat},
        {"33 categories",
         [](LibraryFunction& f) {
             f.categoryCount = 33;
             // Resizing the code keeps its length consistent with 33 categories (3 × 33 + 4), so
             // only the category count breaks a limit.
             f.code.resize(3 * 33 + 4, 1);
         },
         kMsgIrCodeCorrupted},
        {"sequence of 501",
         [](LibraryFunction& f) {
             f.repeatLength = 499;
             // repeatStart 2 + repeatLength 499 gives 501 sequence entries, with bytes sized to
             // match (6 + 501).
             f.code.resize(6 + 501, 1);
         },
         kMsgIrCodeCorrupted},
        {"26 repeats", [](LibraryFunction& f) { f.minimumRepeats = 26; }, kMsgIrCodeCorrupted},
        {"code bytes short of the header", [](LibraryFunction& f) { f.code.pop_back(); }, kMsgIrCodeCorrupted},
        {"no code", [](LibraryFunction& f) { f.codeKind = 0; }, kMsgFunctionHasNoCode},
    };
    for (const auto& c : cases) {
        LibraryFunction f = goodFunction();
        c.change(f);
        MacroEditor ed;
        EXPECT_EQ(messageOf([&] { ed.addLibraryCommand(0, sourceOf(f), kKey, 1); }), c.id) << c.what;
        EXPECT_TRUE(ed.list().empty()) << c.what;
    }
    // The limits themselves are accepted: 32 categories, 500 entries, 25 repeats.
    LibraryFunction edge = goodFunction();
    edge.categoryCount = 32;
    edge.repeatStart = 250;
    edge.repeatLength = 250;
    edge.minimumRepeats = 25;
    // 32 × 3 = 96 category bytes plus 250 + 250 = 500 sequence bytes.
    edge.code.assign(96 + 500, 1);
    EXPECT_NO_THROW(codeObjectFromLibrary(kKey, edge, 1));
    // A function the library does not hold.
    MacroEditor ed;
    EXPECT_EQ(messageOf([&] { ed.addLibraryCommand(0, sourceOf(goodFunction()), {"Acme", "TV", "T100", "Nope"}, 1); }),
              kMsgFunctionNotInLibrary);
}

TEST(MacroEditor, RepeatPropertyIsHeldByOneCommand) {
    // "First" holds the property at top level. "Inner" sits inside the forever-repeat at level 1.
    auto editorWith = [] {
        MacroEditor ed;
        ed.insert(0, ir("First", true));
        ed.insert(1, ir("Second"));
        ed.insert(2, EditStep::repeat(kRepeatForever, 0));
        ed.insert(3, ir("Inner"));
        return ed;  // 1@0 1@0 6@0 1@1 9@1
    };
    std::string asked;
    auto answer = [&](RepeatConflictAnswer a) {
        // asked is captured by reference so each test can read the question text, while a is
        // captured by value because the outer lambda returns.
        return [&asked, a](int id, const std::string& text) {
            EXPECT_EQ(id, kMsgRepeatPropertyTaken);
            asked = text;
            return a;
        };
    };

    auto ed = editorWith();
    // MoveProperty sets it on the new step and clears it on the old holder. LeaveWithout and
    // Cancel both leave the property with "First" and the new step without it.
    EXPECT_EQ(ed.setRepeatWhilePressed(1, true, answer(RepeatConflictAnswer::MoveProperty)),
              PropertyResult::SetAndMoved);
    EXPECT_NE(asked.find("The command \"Port 1: Acme / TV / T100 / First\" in this macro"), std::string::npos)
        << asked;
    EXPECT_FALSE(ed.list()[0].repeatWhilePressed());
    EXPECT_TRUE(ed.list()[1].repeatWhilePressed());

    ed = editorWith();
    EXPECT_EQ(ed.setRepeatWhilePressed(1, true, answer(RepeatConflictAnswer::LeaveWithout)),
              PropertyResult::LeftWithout);
    EXPECT_TRUE(ed.list()[0].repeatWhilePressed());
    EXPECT_FALSE(ed.list()[1].repeatWhilePressed());

    ed = editorWith();
    EXPECT_EQ(ed.setRepeatWhilePressed(1, true, answer(RepeatConflictAnswer::Cancel)), PropertyResult::Cancelled);
    EXPECT_TRUE(ed.list()[0].repeatWhilePressed());
    EXPECT_FALSE(ed.list()[1].repeatWhilePressed());

    // Only a top-level step asks; a nested one is set without a question.
    ed = editorWith();
    asked.clear();
    // Index 3 is "Inner", nested in the repeat, so no question is asked and the Cancel answer is
    // never used.
    EXPECT_EQ(ed.setRepeatWhilePressed(3, true, answer(RepeatConflictAnswer::Cancel)), PropertyResult::Set);
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(ed.list()[3].repeatWhilePressed());
    // The check finds the pair the editor allowed, reporting the earlier top-level holder at index
    // 0. The unchanged editor has no conflict.
    ASSERT_TRUE(repeatPropertyConflict(ed.list()));  // the first top-level one now meets the nested one
    EXPECT_EQ(repeatPropertyConflict(ed.list())->index, 0u);
    EXPECT_FALSE(repeatPropertyConflict(editorWith().list()));
}

TEST(MacroEditor, ClosingChecksTogglesThenStopSteps) {
    // Each list is built from entries (level, step); block markers are given explicitly.
    auto L = [](std::initializer_list<std::pair<int, EditStep>> e) {
        EditList l;
        for (auto [lv, s] : e) {
            s.level = lv;
            l.push_back(s);
        }
        return l;
    };
    const EditStep end = EditStep::marker(EditKind::End, 0);
    const EditStep els = EditStep::marker(EditKind::Else, 0);
    // An RS-232 code object, which a toggle accepts like an IR code, as the second case shows.
    const EditStep rs232 = EditStep::library([] {
        CodeObject c;
        c.period = 6;
        c.code = {'A'};
        c.repeatLength = 1;
        return c;
    }());
    // 0 means no finding. A toggle needs exactly two codes directly inside it, and these may be IR
    // or RS-232 codes but not delays. It may not nest, and a toggle holding one code inside a
    // repeat still fails. A Stop followed by commands at its level is reported, as is a Stop that
    // is the last step. A Stop that ends a branch or a repeat body is allowed.
    const std::pair<EditList, int> cases[] = {
        {L({{0, EditStep::toggle()}, {1, ir()}, {1, ir()}, {1, end}}), 0},
        {L({{0, EditStep::toggle()}, {1, ir()}, {1, rs232}, {1, end}}), 0},
        {L({{0, EditStep::toggle()}, {1, EditStep::toggle()}, {2, ir()}, {2, ir()}, {2, end}, {1, end}}),
         kMsgToggleNested},
        {L({{0, EditStep::repeat(4, 0)}, {1, EditStep::toggle()}, {2, ir()}, {2, end}, {1, end}}),
         kMsgToggleNeedsTwoCodes},
        {L({{0, EditStep::toggle()}, {1, ir()}, {1, ir()}, {1, ir()}, {1, end}}), kMsgToggleNeedsTwoCodes},
        {L({{0, EditStep::toggle()}, {1, ir()}, {1, EditStep::delay(1, 0)}, {1, ir()}, {1, end}}),
         kMsgToggleOnlyIrCodes},
        {L({{0, EditStep::stop()}, {0, ir()}}), kMsgStopFollowedByCommands},
        {L({{0, EditStep::statusTest(1)}, {1, EditStep::stop()}, {1, ir()}, {1, els}, {1, end}}),
         kMsgStopFollowedByCommands},
        {L({{0, ir()}, {0, EditStep::stop()}}), kMsgStopAtEnd},
        // A Stop that ends one branch of a test is what makes the test useful.
        {L({{0, EditStep::statusTest(1)}, {1, EditStep::stop()}, {1, els}, {1, ir()}, {1, end}, {0, ir()}}), 0},
        {L({{0, EditStep::repeat(4, 0)}, {1, ir()}, {1, EditStep::stop()}, {1, end}}), 0},
        // The toggle rules come before the Stop warnings.
        {L({{0, EditStep::stop()}, {0, EditStep::toggle()}, {1, ir()}, {1, end}}), kMsgToggleNeedsTwoCodes},
    };
    for (const auto& [list, id] : cases) {
        const auto f = firstCloseFinding(list);
        // With no finding the id compares as 0. Any finding's text must be the standard text for
        // its id.
        EXPECT_EQ(f ? f->messageId : 0, id) << shape(list);
        if (f) {
            EXPECT_EQ(f->text, macroMessageText(id));
        }
    }

    // The answer decides whether the editor closes.
    MacroEditor ed;
    ed.insert(0, EditStep::stop());
    ed.insert(1, EditStep::delay(1, 0));
    int asked = 0;
    const StepCountFit fits(64);
    // Returning to the editor makes checkOnClose report false. Keeping the macro closes it, and
    // the same question is asked once per call.
    EXPECT_FALSE(ed.checkOnClose(
        [&](int id, const std::string&) {
            ++asked;
            EXPECT_EQ(id, kMsgStopFollowedByCommands);
            return CloseAnswer::ReturnToEditor;
        },
        fits));
    EXPECT_TRUE(ed.checkOnClose([](int, const std::string&) { return CloseAnswer::KeepMacro; }, fits));
    EXPECT_EQ(asked, 1);
    ed.remove(0);
    // With the Stop gone there is nothing to ask, so the answer that throws is never called.
    EXPECT_TRUE(
        ed.checkOnClose([](int, const std::string&) -> CloseAnswer { throw std::logic_error("asked"); }, fits));
}

TEST(MacroEditor, ClosingRefusesAMacroTheControllerCannotHold) {
    MacroEditor ed;
    ed.insert(0, EditStep::delay(1, 0));
    ed.insert(1, EditStep::stop());  // a Stop at the end: asked first
    const StepCountFit fits(1);
    int asked = 0;
    const auto keep = [&](int, const std::string&) {
        ++asked;
        return CloseAnswer::KeepMacro;
    };
    // KeepMacro gets past the Stop question, but the fit check then throws its own message 99 out
    // of checkOnClose.
    EXPECT_EQ(messageOf([&] { ed.checkOnClose(keep, fits); }), 99);
    EXPECT_EQ(asked, 1);
    // Returning to the editor ends the checks before the fit is asked.
    fits.asked = 0;
    EXPECT_FALSE(ed.checkOnClose([](int, const std::string&) { return CloseAnswer::ReturnToEditor; }, fits));
    EXPECT_EQ(fits.asked, 0);
    ed.remove(1);
    // One stored delay meets the fit limit of 1, so the close succeeds.
    EXPECT_TRUE(ed.checkOnClose(keep, fits));
}

TEST(MacroEditor, SavingWithoutADialogAnswersEveryQuestionReturnToEditor) {
    CodeObject longRs232;
    // One byte over the RS-232 limit, with repeatLength covering the whole string.
    longRs232.code.assign(kRs232MaxBytes + 1, 'x');
    longRs232.repeatLength = std::uint16_t(longRs232.code.size());
    CodeObject badBaud;
    badBaud.code = {'a'};
    badBaud.repeatLength = 1;
    badBaud.period = 11;
    CodeObject badIr = *ir().code;
    // One over the 25 repeats accepted in CodesBeyondTheControllerLimitsAreRefused.
    badIr.minRepeats = 26;
    EditStep noCode = ir();
    noCode.code.reset();

    const EditList toggleWithOneCode{EditStep::toggle(), ir(), EditStep::marker(EditKind::End, 1)};
    const EditList twoRepeating{ir("Power", true), ir("Mute", true)};
    struct Case {
        const char* what;
        EditList list;
        int stepLimit;
        int id;  // -1: saved
    } cases[] = {
        {"fits", {EditStep::delay(1, 0), ir()}, 2, -1},
        {"empty", {}, 20, -1},
        {"over the slot's limit", {EditStep::delay(1, 0), EditStep::delay(1, 0), ir()}, 2, kMsgMacroFull},
        {"close finding", toggleWithOneCode, 64, kMsgToggleNeedsTwoCodes},
        {"stop at the end", {EditStep::delay(1, 0), EditStep::stop()}, 64, kMsgStopAtEnd},
        {"repeat property twice", twoRepeating, 64, kMsgRepeatPropertyTaken},
        {"library step without code", {noCode}, 64, kMsgLibraryStepNoCode},
        {"IR code beyond the limits", {EditStep::library(badIr)}, 64, kMsgIrCodeCorrupted},
        {"RS-232 string too long", {EditStep::library(longRs232)}, 64, kMsgRs232TooLong},
        {"RS-232 baud index out of range", {EditStep::library(badBaud)}, 64, kMsgRs232Invalid},
        {"more than the controller holds", {ir(), ir(), ir()}, 64, 99},
    };
    const StepCountFit fits(2);
    for (const auto& c : cases) {
        int id = -1;
        Macro saved;
        try {
            saved = checkedMacroForSaving(c.list, c.stepLimit, fits);
        } catch (const MessageError& e) {
            id = e.id();
        }
        EXPECT_EQ(id, c.id) << c.what;
        if (id == -1) {
            // A saved macro's count must equal the stored-step count of the edit list.
            EXPECT_EQ(saved.count, storedStepCount(c.list, ForeignSteps::Keep)) << c.what;
        }
    }
}

}  // namespace
}  // namespace kv::model
