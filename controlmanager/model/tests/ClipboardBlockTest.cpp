/*
 * Exercises copying buttons, keypad pages and macros into ClipboardBlocks and pasting them into a
 * DeviceDocument. Most blocks are sent through bytes() and parse() first, so paste sees what a
 * clipboard reader would. Pasted slots are compared by their serialized bytes, so every stored
 * field counts. Questions are answered by PasteQuestions callbacks that count how often each was
 * asked. Refusals are checked as MessageError ids, together with proof that the document and its
 * undo history did not change.
 */
#include "model/ClipboardBlock.h"

#include "base/Bytes.h"
#include "base/MessageError.h"
#include "model/ByteStream.h"
#include "model/DeviceStream.h"
#include "model/MacroMessages.h"
#include "model/ModelMessages.h"
#include "model/SampleDevices.h"
#include "model/SystemMessages.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kv::model {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Serializes one slot through the same StreamArchive store path the device uses, so two slots
// compare equal only if every stored field matches.
Bytes slotBytes(const CommandSlot& s) {
    MemoryStream out;
    StreamArchive ar(out, StreamArchive::Direction::Store);
    storeSlot(ar, s);
    return out.take();
}

// `s` as it would be stored under another slot number.
Bytes slotBytesAt(CommandSlot s, std::uint32_t number) {
    // The slot number is part of the stored bytes, so a source slot must be renumbered before it
    // can match its pasted copy.
    s.slotNumber = number;
    return slotBytes(s);
}

// Reports the group, key and number of any slot that cannot be found.
const CommandSlot& slotOf(const DeviceData& d, const std::string& group, std::uint32_t key, std::uint32_t number) {
    const CommandSlot* s = d.group(group)->find(key, number);
    EXPECT_NE(s, nullptr) << group << " " << key << "/" << number;
    return *s;
}

Macro delays(int steps) {
    Macro m;
    // Each step is a delay whose second byte cycles through 0 to 9. delays(3) holds 0, 1 and 2, so
    // macros of equal length compare equal and macros of different lengths do not.
    for (int i = 0; i < steps; ++i) m.append(MacroStep(kStepDelay, {0, std::uint8_t(i % 10)}));
    return m;
}

// Answers every question Yes and records what was asked.
struct Answers {
    PasteAnswer zone = PasteAnswer::Yes;
    // The two fields are the paste choice and the don't-show-again tick. This default pastes and
    // keeps the warning shown.
    PasteWarningReply warning{true, false};
    bool hidden = false;
    int zoneAsked = 0;
    int warningAsked = 0;

    PasteQuestions questions() {
        PasteQuestions q;
        q.hidePasteWarning = hidden;
        // The callbacks capture this, so the Answers object must outlive any paste that uses the
        // returned questions.
        q.pasteWarning = [this](const std::string& text) {
            ++warningAsked;
            EXPECT_NE(text.find("correspoinding buttons"), std::string::npos);
            return warning;
        };
        q.pasteZoneSetup = [this](const std::string& text) {
            ++zoneAsked;
            EXPECT_EQ(text, "Do you want to paste the Zone setup with this keypad?");
            return zone;
        };
        return q;
    }
};

// Every button of page `page` in the three button groups and every extra
// command of zone `page` of `to` is stored as `from` stores page `fromPage`
// (a global key of `from` as its page-0 slot).
void expectPageCopied(const DeviceData& from, int fromPage, const DeviceData& to, int page) {
    // Each source slot is read through storedButton, so a global key is compared with its page-0
    // slot. ASSERT stops at the first mismatch.
    for (const char* group : {kGroupPress, kGroupPressAndHold, kGroupDoublePress})
        for (int key = 1; key <= kKeysPerPage; ++key)
            ASSERT_EQ(slotBytes(slotOf(to, group, kButtonGroupKey, buttonSlot(page, key))),
                      slotBytesAt(slotOf(from, group, kButtonGroupKey, storedButton(from, buttonSlot(fromPage, key))),
                                  buttonSlot(page, key)))
                << group << " key " << key;
    // Pages at or past kZoneCount have no zone and so no extra commands to check.
    if (page >= kZoneCount) return;
    for (std::uint32_t n = 0; n < std::uint32_t(kExtraCommandsPerZone); ++n) {
        CommandSlot expected = slotOf(from, kGroupExtraCommands, std::uint32_t(fromPage), n);
        // An extra command's group key is its zone number, so the expected copy is retagged with
        // the target page before the comparison.
        expected.groupKey = std::uint32_t(page);
        ASSERT_EQ(slotBytes(slotOf(to, kGroupExtraCommands, std::uint32_t(page), n)), slotBytes(expected))
            << "extra command " << n;
    }
}

TEST(ClipboardBlock, PagePastedIntoAnotherDeviceStoresTheSourceSlotsAndUndoesInOneStep) {
    const DeviceData source = fullyProgrammedMza1(3);
    const ClipboardBlock copied = copyKeypadPage(source, 2);
    const Bytes bytes = copied.bytes();
    // Word 5 (offset 20) of the header holds the whole block size, and word 11 (offset 44) holds
    // the slot count. 428 here is 200 more than the 228 of page 6, which has no zone.
    EXPECT_EQ(getLE32(&bytes[20]), bytes.size());
    EXPECT_EQ(getLE32(&bytes[44]), 428u);

    DeviceDocument target(newDevice(kDeviceTypeMZA1));
    const Bytes before = writeDeviceStream(target.device());
    Answers answers;
    const PasteResult r = paste(target, ClipboardBlock::parse(bytes), {.page = 4}, answers.questions());

    EXPECT_TRUE(r.pasted);
    EXPECT_EQ(r.slots.size(), 428u);
    EXPECT_EQ(r.zone, 4);
    // Page 2 has a zone, so the zone question is asked exactly once. Answering Yes copies the zone
    // record into zones[4] and reports zone 4.
    EXPECT_EQ(answers.zoneAsked, 1);
    EXPECT_EQ(answers.warningAsked, 0);
    expectPageCopied(source, 2, target.device(), 4);
    EXPECT_EQ(target.device().zones[4], source.zones[2]);
    // The target's page-2 slot stays empty, proving that only page 4 was written.
    EXPECT_EQ(slotOf(target.device(), kGroupPress, kButtonGroupKey, buttonSlot(2, 1)).macro, nullptr)
        << "only the target page is written";

    // One undo restores the whole page and its zone, and canUndo then being false shows the paste
    // was a single edit.
    EXPECT_TRUE(target.undo());
    EXPECT_EQ(writeDeviceStream(target.device()), before);
    EXPECT_FALSE(target.canUndo());
}

TEST(ClipboardBlock, ButtonFromPage2PastedOnPage0LandsOnItsKeyThere) {
    const DeviceData source = fullyProgrammedMza1(5);
    const std::uint32_t from[] = {157};  // page 2, key 5
    const ClipboardBlock block = ClipboardBlock::parse(copyButtons(source, kGroupPressAndHold, from, true, 2).bytes());
    ASSERT_EQ(block.kind, ClipboardKind::ButtonWithMacro);

    DeviceDocument target(newDevice(kDeviceTypeMZA1));
    Answers answers;
    const PasteResult r = paste(target, block, {.page = 0, .group = kGroupPressAndHold}, answers.questions());

    ASSERT_EQ(r.slots.size(), 1u);
    EXPECT_EQ(r.slots[0], (SlotPlace{kGroupPressAndHold, kButtonGroupKey, 5}));
    // A button paste asks the paste warning once and never the zone question.
    EXPECT_EQ(answers.warningAsked, 1);
    EXPECT_EQ(slotBytes(slotOf(target.device(), kGroupPressAndHold, kButtonGroupKey, 5)),
              slotBytesAt(slotOf(source, kGroupPressAndHold, kButtonGroupKey, 157), 5));
    // The source slot number 157 is not written in the target.
    EXPECT_EQ(slotOf(target.device(), kGroupPressAndHold, kButtonGroupKey, 157).macro, nullptr);
}

TEST(ClipboardBlock, ButtonsWithoutMacroReplaceTheTargetsMacros) {
    DeviceData source = newDevice(kDeviceTypeK2210);
    source.group(kGroupPress)->find(kButtonGroupKey, 80)->text = "Lights";  // page 1, key 4
    source.group(kGroupPress)->find(kButtonGroupKey, 81)->macro = std::make_unique<Macro>(delays(2));
    const std::uint32_t from[] = {80, 81};
    const ClipboardBlock block = ClipboardBlock::parse(copyButtons(source, kGroupPress, from, false, 1).bytes());
    EXPECT_EQ(block.kind, ClipboardKind::Button);

    DeviceData targetDevice = newDevice(kDeviceTypeK2210);
    // The target key 5 on page 3 starts with a macro, which the Button-kind copy must clear.
    targetDevice.group(kGroupPress)->find(kButtonGroupKey, buttonSlot(3, 5))->macro = std::make_unique<Macro>(delays(4));
    DeviceDocument target(std::move(targetDevice));
    Answers answers;
    paste(target, block, {.page = 3}, answers.questions());

    EXPECT_EQ(slotOf(target.device(), kGroupPress, kButtonGroupKey, buttonSlot(3, 4)).text, "Lights");
    // A block copied without macros carries none, so every pasted slot ends with no macro.
    EXPECT_EQ(slotOf(target.device(), kGroupPress, kButtonGroupKey, buttonSlot(3, 5)).macro, nullptr);
    EXPECT_TRUE(target.undo());
    EXPECT_NE(slotOf(target.device(), kGroupPress, kButtonGroupKey, buttonSlot(3, 5)).macro, nullptr);
    EXPECT_FALSE(target.canUndo()) << "a paste of two buttons is one edit";
}

TEST(ClipboardBlock, EveryKindSurvivesItsBytes) {
    DeviceData source = fullyProgrammedMza1(7);
    // A non-default identity byte lets the round trip prove that the source identity is kept.
    source.identity[0] = 0xA5;
    const std::uint32_t one[] = {12};
    const std::uint32_t three[] = {1, 200, 532};
    const std::vector<ClipboardBlock> blocks = {
        copyButtons(source, kGroupPress, one, false, 0),
        copyButtons(source, kGroupDoublePress, three, true, 2),
        copyMacro(source, {kGroupExtraCommands, 1, 7}, 1),
        copyKeypadPage(source, 5),
        copyKeypadPage(source, 6),
    };
    for (const ClipboardBlock& b : blocks) {
        const Bytes bytes = b.bytes();
        const ClipboardBlock back = ClipboardBlock::parse(bytes);
        // Serializing the parsed block must give back exactly the same bytes.
        EXPECT_EQ(back.bytes(), bytes) << int(b.kind);
        EXPECT_EQ(back.source, source.identity);
        EXPECT_EQ(back.slots, b.slots);
        EXPECT_EQ(back.macro, b.macro);
    }
    EXPECT_EQ(blocks[4].slots.size(), 228u) << "page 6 has no zone and so no extra commands";
}

TEST(ClipboardBlock, PageOfTheOtherDeviceTypeNeedsEngineeringMode) {
    DeviceData controller = newDevice(kDeviceTypeMZA1);
    controller.group(kGroupPress)->find(kButtonGroupKey, 1)->text = "Power";
    const ClipboardBlock block = copyKeypadPage(controller, 0);
    DeviceDocument keypad(newDevice(kDeviceTypeK2210));
    const Bytes before = writeDeviceStream(keypad.device());
    Answers answers;
    try {
        // The source is MZA1 and the target K2210, so outside engineering mode the paste is
        // refused before any question is asked or anything is changed.
        paste(keypad, block, {.page = 0}, answers.questions());
        FAIL() << "pasted";
    } catch (const MessageError& e) {
        EXPECT_EQ(e.id(), kMsgCantPasteOtherType);
        // The two %s are filled with the source and target model names.
        EXPECT_STREQ(e.what(), "Can't paste MZA1 buttons onto a K2210 page.");
    }
    EXPECT_EQ(answers.zoneAsked, 0);
    EXPECT_EQ(writeDeviceStream(keypad.device()), before);

    // engineeringMode lets the same block paste onto the other device type.
    EXPECT_TRUE(paste(keypad, block, {.page = 0, .engineeringMode = true}, answers.questions()).pasted);
    EXPECT_NE(writeDeviceStream(keypad.device()), before);
}

TEST(ClipboardBlock, ZoneQuestionDecidesTheRecordAndCancelChangesNothing) {
    DeviceData source = newDevice(kDeviceTypeMZA1);
    // Zone 1 gets non-default settings so that a copied zone record can be seen.
    source.zones[1] = {1, 2, 3, 4, 5, 6, 0, 0};
    source.group(kGroupPress)->find(kButtonGroupKey, buttonSlot(1, 9))->text = "Music";
    const ClipboardBlock block = copyKeypadPage(source, 1);

    struct Case {
        int page;
        PasteAnswer answer;
        bool pasted;
        bool zoneCopied;
        int asked;
    };
    // On page 3: Cancel aborts everything, No pastes the buttons without the zone, and Yes copies
    // the zone too. Page 6 has no zone, so nothing is asked, the Cancel answer is never used, and
    // the paste goes ahead.
    for (const Case c : {Case{3, PasteAnswer::Cancel, false, false, 1}, Case{3, PasteAnswer::No, true, false, 1},
                         Case{3, PasteAnswer::Yes, true, true, 1}, Case{6, PasteAnswer::Cancel, true, false, 0}}) {
        SCOPED_TRACE(c.page * 10 + int(c.answer));
        DeviceDocument target(newDevice(kDeviceTypeMZA1));
        const Bytes before = writeDeviceStream(target.device());
        Answers answers;
        answers.zone = c.answer;
        const PasteResult r = paste(target, block, {.page = c.page}, answers.questions());
        EXPECT_EQ(r.pasted, c.pasted);
        EXPECT_EQ(answers.zoneAsked, c.asked);
        if (!c.pasted) {
            EXPECT_EQ(writeDeviceStream(target.device()), before);
            EXPECT_FALSE(target.canUndo());
            continue;
        }
        EXPECT_EQ(slotOf(target.device(), kGroupPress, kButtonGroupKey, buttonSlot(c.page, 9)).text, "Music");
        // r.zone is -1 whenever no zone record was copied.
        EXPECT_EQ(r.zone, c.zoneCopied ? c.page : -1);
        for (int z = 0; z < kZoneCount; ++z)
            EXPECT_EQ(target.device().zones[std::size_t(z)],
                      c.zoneCopied && z == c.page ? source.zones[1] : ZoneSettings{});
    }

    // A copy of page 6 has no zone: nothing to ask, no record to take.
    DeviceDocument target(newDevice(kDeviceTypeMZA1));
    Answers answers;
    // The copy of page 6 carries no zone record.
    const PasteResult r = paste(target, copyKeypadPage(source, 6), {.page = 3}, answers.questions());
    EXPECT_TRUE(r.pasted);
    EXPECT_EQ(answers.zoneAsked, 0);
    EXPECT_EQ(target.device().zones, newDevice(kDeviceTypeMZA1).zones);
}

TEST(ClipboardBlock, PasteWarningIsAskedUnlessHiddenAndReportsTheTickedBox) {
    const std::uint32_t from[] = {3};
    DeviceData source = newDevice(kDeviceTypeMZA1);
    source.group(kGroupPress)->find(kButtonGroupKey, 3)->text = "Pasted";
    const ClipboardBlock block = copyButtons(source, kGroupPress, from, true, 0);

    struct Case {
        bool hidden;
        PasteWarningReply reply;
        bool pasted;
        bool hideAfter;
        int asked;
    };
    // Hidden pastes without asking and reports no tick. Paste with the tick reports true, and
    // paste without it reports false. Declining with the tick pastes nothing but still reports the
    // tick.
    for (const Case c : {Case{true, {false, false}, true, false, 0}, Case{false, {true, true}, true, true, 1},
                         Case{false, {true, false}, true, false, 1}, Case{false, {false, true}, false, true, 1}}) {
        SCOPED_TRACE(std::to_string(c.hidden) + std::to_string(c.reply.paste) + std::to_string(c.reply.dontShowAgain));
        DeviceDocument target(newDevice(kDeviceTypeMZA1));
        Answers answers;
        answers.hidden = c.hidden;
        answers.warning = c.reply;
        const PasteResult r = paste(target, block, {.page = 0}, answers.questions());
        EXPECT_EQ(r.pasted, c.pasted);
        // The ticked box is reported even when the paste is declined.
        EXPECT_EQ(r.hidePasteWarning, c.hideAfter);
        EXPECT_EQ(answers.warningAsked, c.asked);
        EXPECT_EQ(slotOf(target.device(), kGroupPress, kButtonGroupKey, 3).text, c.pasted ? "Pasted" : "");
    }

    DeviceDocument unasked(newDevice(kDeviceTypeMZA1));
    // PasteQuestions without callbacks counts as answering No, so nothing changes and no undo step
    // is recorded.
    EXPECT_FALSE(paste(unasked, block, {.page = 0}, PasteQuestions{}).pasted) << "no one to answer is No";
    EXPECT_FALSE(unasked.canUndo());
}

TEST(ClipboardBlock, PasteMacroTakesTheMacroOfOneButtonOnly) {
    DeviceData source = newDevice(kDeviceTypeMZA1);
    source.group(kGroupPress)->find(kButtonGroupKey, 1)->macro = std::make_unique<Macro>(delays(3));
    source.group(kGroupPress)->find(kButtonGroupKey, 2)->text = "No macro";
    const std::uint32_t withMacro[] = {1};
    const std::uint32_t withoutMacro[] = {2};
    const std::uint32_t both[] = {1, 2};
    const SlotPlace onto{kGroupDoublePress, kButtonGroupKey, 300};

    struct Case {
        ClipboardBlock block;
        int refusal;
    };
    // Two buttons or a whole page are refused as multiple buttons. One button without a macro, or
    // copied without macros, is refused as having no macro. A single button copied with its macro,
    // or a copyMacro block, is accepted.
    const Case cases[] = {
        {copyButtons(source, kGroupPress, both, true, 0), kMsgMultipleButtons},
        {copyButtons(source, kGroupPress, withoutMacro, true, 0), kMsgNoMacroOnClipboard},
        {copyButtons(source, kGroupPress, withMacro, false, 0), kMsgNoMacroOnClipboard},
        {copyKeypadPage(source, 0), kMsgMultipleButtons},
        {copyButtons(source, kGroupPress, withMacro, true, 0), 0},
        {copyMacro(source, {kGroupPress, kButtonGroupKey, 1}, 0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.block.kind));
        DeviceDocument target(newDevice(kDeviceTypeMZA1));
        if (c.refusal) {
            try {
                pasteMacro(target, c.block, onto, false);
                ADD_FAILURE() << "pasted";
            } catch (const MessageError& e) {
                EXPECT_EQ(e.id(), c.refusal);
            }
            EXPECT_FALSE(target.canUndo());
            continue;
        }
        pasteMacro(target, c.block, onto, false);
        const CommandSlot& s = slotOf(target.device(), kGroupDoublePress, kButtonGroupKey, 300);
        ASSERT_NE(s.macro, nullptr);
        EXPECT_EQ(*s.macro, delays(3));
        // Only the macro is taken, so the target slot text stays empty.
        EXPECT_EQ(s.text, "") << "only the macro is pasted";
    }
    EXPECT_EQ(modelMessages().text(Message(kMsgMultipleButtons)),
              "There are multiple buttons on the clipboard.  Please copy a single button to the clipboard and try "
              "this command again.");
}

TEST(ClipboardBlock, GlobalKeysAreCopiedAndPastedThroughTheirPage0Slot) {
    DeviceData source = newDevice(kDeviceTypeMZA1);
    // flagSet is indexed by key minus one and marks global keys.
    source.flagSet = std::vector<bool>(kKeysPerPage, false);
    source.flagSet[4] = true;  // key 5
    source.group(kGroupPress)->find(kButtonGroupKey, 5)->text = "Global";
    // Page 2's own slot for key 5 holds text that the keypad never shows, because key 5 is global.
    source.group(kGroupPress)->find(kButtonGroupKey, buttonSlot(2, 5))->text = "Hidden";
    const std::uint32_t shownOnPage2[] = {buttonSlot(2, 5)};
    const ClipboardBlock block = copyButtons(source, kGroupPress, shownOnPage2, true, 2);
    // Copying key 5 from page 2, alone or as part of the page, takes its page-0 slot.
    EXPECT_EQ(block.slots.at(0).text, "Global") << "the key as the keypad shows it";
    EXPECT_EQ(copyKeypadPage(source, 2).slots.at(4).text, "Global");

    DeviceData targetDevice = newDevice(kDeviceTypeMZA1);
    targetDevice.flagSet = source.flagSet;
    DeviceDocument target(std::move(targetDevice));
    Answers answers;
    // The target also marks key 5 as global, so the paste onto page 3 lands in slot 5 and page 3's
    // own slot stays empty.
    const PasteResult r = paste(target, copyButtons(source, kGroupPress, std::array<std::uint32_t, 1>{5}, true, 0),
                                {.page = 3}, answers.questions());
    EXPECT_EQ(r.slots.at(0).slotNumber, 5u);
    EXPECT_EQ(slotOf(target.device(), kGroupPress, kButtonGroupKey, 5).text, "Global");
    EXPECT_EQ(slotOf(target.device(), kGroupPress, kButtonGroupKey, buttonSlot(3, 5)).text, "");
}

TEST(ClipboardBlock, MacroTooLongForItsTargetRefusesTheWholePaste) {
    ClipboardBlock block = copyKeypadPage(newDevice(kDeviceTypeMZA1), 0);
    // The page is edited after copying, so slot 0 holds a change that the refusal must discard.
    block.slots[0].text = "first";
    // This slot lies past the button slots and gets a macro one step longer than an extra command
    // allows.
    block.slots[kPageButtonSlots + 5].macro = std::make_unique<Macro>(delays(kExtraCommandMacroLimit + 1));
    DeviceDocument target(newDevice(kDeviceTypeMZA1));
    const Bytes before = writeDeviceStream(target.device());
    Answers answers;
    try {
        // Going through bytes means the length check happens at paste time, not only at copy time.
        paste(target, ClipboardBlock::parse(block.bytes()), {.page = 0}, answers.questions());
        FAIL() << "pasted";
    } catch (const MessageError& e) {
        EXPECT_EQ(e.id(), kMsgMacroFull);
    }
    // The macro check comes before the zone question.
    EXPECT_EQ(answers.zoneAsked, 0) << "refused before asking";
    EXPECT_EQ(writeDeviceStream(target.device()), before);
}

// ---- damaged and foreign blocks --------------------------------------------------

Bytes withWord(Bytes b, std::size_t word, std::uint32_t value) {
    // Header words are 4 bytes each. The cases use word 4 for the kind, word 5 for the size, word
    // 11 for the slot count and word 12 for the device type.
    putLE32(&b[word * 4], value);
    return b;
}

// Keeps the size word right, so only the data is wrong.
Bytes withData(const Bytes& b, Bytes data) {
    // Keeps the header, replaces the data and resets the size word.
    Bytes out(b.begin(), b.begin() + kClipboardHeaderSize);
    out.insert(out.end(), data.begin(), data.end());
    return withWord(out, 5, std::uint32_t(out.size()));
}

TEST(ClipboardBlock, DamagedOrForeignBlocksAreRefusedAndChangeNothing) {
    DeviceData source = newDevice(kDeviceTypeMZA1);
    source.group(kGroupPress)->find(kButtonGroupKey, 1)->macro = std::make_unique<Macro>(delays(2));
    const std::uint32_t two[] = {1, 2};
    const Bytes buttons = copyButtons(source, kGroupPress, two, true, 0).bytes();
    const Bytes page = copyKeypadPage(source, 0).bytes();
    const Bytes macro = copyMacro(source, {kGroupPress, kButtonGroupKey, 1}, 0).bytes();
    // The data that follows the header, reused below to build malformed bodies.
    const Bytes buttonData(buttons.begin() + kClipboardHeaderSize, buttons.end());
    const Bytes macroData(macro.begin() + kClipboardHeaderSize, macro.end());

    Bytes truncated(buttons.begin(), buttons.end() - 1);
    Bytes garbage(200, 0x5A);
    Bytes macroThenSlot = macroData;
    macroThenSlot.insert(macroThenSlot.end(), buttonData.begin(), buttonData.end());
    Bytes trailing = buttonData;
    trailing.push_back(0);
    CommandSlot unaddressed;
    unaddressed.groupKey = kButtonGroupKey;
    unaddressed.slotNumber = 0;
    // Only the first 100 data bytes of a page, with the size word set to match.
    Bytes pageShort = withData(page, Bytes(page.begin() + kClipboardHeaderSize, page.begin() + kClipboardHeaderSize + 100));

    // Each case changes a single thing: the size, the slot count, the kind, the device type, or
    // the shape or length of the data.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"shorter than the header", Bytes(buttons.begin(), buttons.begin() + 60)},
        {"truncated", truncated},
        {"truncated, size word fixed", withWord(truncated, 5, std::uint32_t(truncated.size()))},
        {"size word too large", withWord(buttons, 5, std::uint32_t(buttons.size() + 4))},
        {"count one more", withWord(buttons, 11, 3)},
        {"count one less", withWord(buttons, 11, 1)},
        {"count huge", withWord(buttons, 11, 0xFFFFFFFF)},
        {"no buttons", withData(withWord(buttons, 11, 0), {})},
        {"unknown kind", withWord(buttons, 4, 2)},
        {"foreign device type", withWord(buttons, 12, 21)},
        {"garbage data", withData(buttons, garbage)},
        {"bytes after the data", withData(buttons, trailing)},
        {"button slot 0", withData(withWord(buttons, 11, 1), slotBytes(unaddressed))},
        {"page of 2 slots", withData(withWord(page, 11, 2), buttonData)},
        {"page cut short", pageShort},
        {"macro with a slot count", withWord(macro, 11, 1)},
        {"macro followed by a slot", withData(macro, macroThenSlot)},
    };
    DeviceDocument target(newDevice(kDeviceTypeMZA1));
    const Bytes before = writeDeviceStream(target.device());
    Answers answers;
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        try {
            // Whether parse or paste throws, every case must fail with the damaged-clipboard id
            // and a non-empty cause.
            paste(target, ClipboardBlock::parse(bytes), {.page = 0, .button = 1}, answers.questions());
            ADD_FAILURE() << "accepted";
        } catch (const MessageError& e) {
            EXPECT_EQ(e.id(), kMsgClipboardDamaged);
            EXPECT_FALSE(e.message().cause.empty());
        }
    }
    // After every refused case, the target is byte-identical to its start and has no undo step.
    EXPECT_EQ(writeDeviceStream(target.device()), before);
    EXPECT_FALSE(target.canUndo());
}

}  // namespace
}  // namespace kv::model
