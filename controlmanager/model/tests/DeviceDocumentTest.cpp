/*
 * Tests DeviceDocument, the editing layer over a DeviceData. Each edit method changes the device,
 * announces one DeviceChangeEvent to every subscriber and records one undo step; a refused edit
 * throws MessageError and leaves the device, the listeners and the history as they were. Undo must
 * restore the exact stream bytes, because writeDeviceStream output is used as the test of
 * equality, so any difference the stream can carry counts. Each case starts from its own document
 * built from fixtureDevice, so no case sees another's edits.
 */
#include "model/DeviceDocument.h"

#include "base/MessageError.h"
#include "model/DeviceStream.h"
#include "model/ModelMessages.h"
#include "model/SampleDevices.h"
#include "model/Tuner.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kv::model {
namespace {

// Places used by the cases: keys 5, 6 and 7 are button slots in Press, kExtra is an extra command
// carrying a macro, and kMissing is the extra command the fixture removes.
const SlotPlace kKey5{kGroupPress, kButtonGroupKey, 5};
const SlotPlace kKey6{kGroupPress, kButtonGroupKey, 6};
const SlotPlace kKey7{kGroupPress, kButtonGroupKey, 7};
const SlotPlace kExtra{kGroupExtraCommands, 2, 10};
const SlotPlace kMissing{kGroupExtraCommands, 5, 199};

// Each step gets its own code object whose command byte is command + i, so macros made with
// different arguments write different bytes. The result of append is not checked, so requesting
// more steps than append takes stops quietly at its limit.
Macro macroOf(int steps, std::uint8_t command) {
    Macro m;
    for (int i = 0; i < steps; ++i) {
        MacroStep s(kStepLibrary, {0, 0, 0, 0, 0, 1, 0});
        s.code = std::make_unique<CodeObject>(necCodeObject(4, std::uint8_t(command + i), "Acme", "TV", "T1", "Power"));
        m.append(std::move(s));
    }
    return m;
}

// A controller with a macro on key 5 and on one extra command, a flag set
// shorter than a page and its last extra command missing (as an older
// stream may leave it), so that undo has something to get exactly right.
DeviceData fixtureDevice() {
    DeviceData d = newDevice(kDeviceTypeMZA1);
    CommandSlot* key5 = d.group(kGroupPress)->find(kButtonGroupKey, 5);
    key5->text = "TV";
    key5->macro = std::make_unique<Macro>(macroOf(2, 0x10));
    d.group(kGroupExtraCommands)->find(2, 10)->macro = std::make_unique<Macro>(macroOf(1, 0x20));
    d.flagSet = {false, true, false};
    d.presetFrequencies[0] = fmPresetWord(10110);
    // (5, 199) is the last slot because newDevice lays out extra commands key by key, so pop_back
    // removes exactly that one.
    d.group(kGroupExtraCommands)->slots.pop_back();  // (5, 199)
    return d;
}

// Fields the helper does not set keep their defaults, so a comparison with a recorded event also
// checks that the document left those fields alone.
DeviceChangeEvent slotChange(DeviceChange kind, const SlotPlace& place, bool undone = false) {
    DeviceChangeEvent e;
    e.kind = kind;
    e.slot = place;
    e.undone = undone;
    return e;
}

DeviceChangeEvent indexChange(DeviceChange kind, int index, bool undone = false) {
    DeviceChangeEvent e;
    e.kind = kind;
    e.index = index;
    e.undone = undone;
    return e;
}

// otherSlot is the destination; the undo of a move is expected as a move from the destination back
// to the source.
DeviceChangeEvent moveChange(const SlotPlace& from, const SlotPlace& to, bool undone = false) {
    DeviceChangeEvent e = slotChange(DeviceChange::SlotMoved, from, undone);
    e.otherSlot = to;
    return e;
}

// The listener captures this, so a Recorder has to stay where it is for as long as the document
// can still call it.
struct Recorder {
    std::vector<DeviceChangeEvent> events;
    ListenerId id = 0;
    Recorder(DeviceDocument& doc) : id(doc.subscribe([this](const DeviceChangeEvent& e) { events.push_back(e); })) {}
};

struct EditCase {
    const char* name;
    std::function<void(DeviceDocument&)> edit;
    // announced is what the edit sends; announcedByUndo is what its undo sends, with undone set.
    DeviceChangeEvent announced;
    DeviceChangeEvent announcedByUndo;
};

// Several undos announce the opposite kind: an added slot comes back as SlotRemoved, a macro
// created where there was none as MacroCleared, and a deleted macro as MacroSet.
TEST(DeviceDocument, EachEditAnnouncesItsKindAndPlaceAndUndoRestoresTheStream) {
    ZoneSetup zone3{ZoneSettings{30, 25, 55, -2, 3, 4, 0, 1}, "Kitchen"};
    TunerSetup tuner;
    tuner.europe = true;
    tuner.autoMute = true;
    tuner.presetNames[0] = "News";
    // The tuner setup switches to Europe as well, so this word, outside North America's band, is
    // accepted.
    tuner.presetWords[0] = fmPresetWord(8750);  // Europe only
    tuner.presetWords[11] = amPresetWord(531);
    CommandSlot pasted(kButtonGroupKey, 99, "Pasted");
    pasted.settings = {1, 2, 3, 4};
    pasted.macro = std::make_unique<Macro>(macroOf(3, 0x40));
    DeviceData received = newDevice(kDeviceTypeMZA1);
    received.zoneNames[0] = "Received";

    const std::vector<EditCase> edits = {
        {"add slot", [](DeviceDocument& d) { d.addSlot(kGroupExtraCommands, CommandSlot(5, 199, "untitled")); },
         slotChange(DeviceChange::SlotAdded, kMissing), slotChange(DeviceChange::SlotRemoved, kMissing, true)},
        {"remove slot", [](DeviceDocument& d) { d.removeSlot(kKey5); },
         slotChange(DeviceChange::SlotRemoved, kKey5), slotChange(DeviceChange::SlotAdded, kKey5, true)},
        {"label slot", [](DeviceDocument& d) { d.setSlotText(kKey5, "Radio"); },
         slotChange(DeviceChange::SlotText, kKey5), slotChange(DeviceChange::SlotText, kKey5, true)},
        {"move onto an empty key", [](DeviceDocument& d) { d.moveSlot(kKey5, kKey7); },
         moveChange(kKey5, kKey7), moveChange(kKey7, kKey5, true)},
        {"paste into a slot", [&](DeviceDocument& d) { d.replaceSlot(kKey6, pasted); },
         slotChange(DeviceChange::SlotReplaced, kKey6), slotChange(DeviceChange::SlotReplaced, kKey6, true)},
        {"replace a macro", [](DeviceDocument& d) { d.setMacro(kKey5, macroOf(4, 0x50)); },
         slotChange(DeviceChange::MacroSet, kKey5), slotChange(DeviceChange::MacroSet, kKey5, true)},
        {"create a macro", [](DeviceDocument& d) { d.setMacro(kKey6, macroOf(1, 0x60)); },
         slotChange(DeviceChange::MacroSet, kKey6), slotChange(DeviceChange::MacroCleared, kKey6, true)},
        {"delete a macro", [](DeviceDocument& d) { d.clearMacro(kExtra); },
         slotChange(DeviceChange::MacroCleared, kExtra), slotChange(DeviceChange::MacroSet, kExtra, true)},
        {"general setup", [](DeviceDocument& d) { d.setGeneralSetup({-1, false, 3}); },
         indexChange(DeviceChange::GeneralSetup, -1), indexChange(DeviceChange::GeneralSetup, -1, true)},
        {"zone setup", [&](DeviceDocument& d) { d.setZoneSetup(3, zone3); },
         indexChange(DeviceChange::ZoneSetup, 3), indexChange(DeviceChange::ZoneSetup, 3, true)},
        {"source setup", [](DeviceDocument& d) { d.setSourceSetup(2, {"DVD/CD", -10}); },
         indexChange(DeviceChange::SourceSetup, 2), indexChange(DeviceChange::SourceSetup, 2, true)},
        {"tuner setup", [&](DeviceDocument& d) { d.setTunerSetup(tuner); },
         indexChange(DeviceChange::TunerSetup, -1), indexChange(DeviceChange::TunerSetup, -1, true)},
        {"make a key global", [](DeviceDocument& d) { d.setGlobalKey(40, true); },
         indexChange(DeviceChange::GlobalKey, 40), indexChange(DeviceChange::GlobalKey, 40, true)},
        {"make a key local", [](DeviceDocument& d) { d.setGlobalKey(2, false); },
         indexChange(DeviceChange::GlobalKey, 2), indexChange(DeviceChange::GlobalKey, 2, true)},
        {"replace the device", [&](DeviceDocument& d) { d.replaceDevice(received); },
         indexChange(DeviceChange::DeviceReplaced, -1), indexChange(DeviceChange::DeviceReplaced, -1, true)},
    };

    for (const EditCase& c : edits) {
        SCOPED_TRACE(c.name);
        DeviceDocument doc(fixtureDevice());
        const auto before = writeDeviceStream(doc.device());
        Recorder first(doc), second(doc);

        c.edit(doc);
        // The edit must really change the stream; otherwise the document would neither announce it
        // nor record it, as the no-op edits in a later test show.
        EXPECT_NE(writeDeviceStream(doc.device()), before);
        // Exactly one event per edit, and each subscriber receives the same one.
        EXPECT_EQ(first.events, std::vector<DeviceChangeEvent>{c.announced});
        EXPECT_EQ(second.events, first.events);
        EXPECT_TRUE(doc.modified());

        // The document starts unmodified, so a single undo back to the starting state clears
        // modified and empties the history.
        ASSERT_TRUE(doc.undo());
        EXPECT_EQ(writeDeviceStream(doc.device()), before);
        EXPECT_EQ(first.events.back(), c.announcedByUndo);
        EXPECT_EQ(first.events.size(), 2u);
        EXPECT_FALSE(doc.modified());
        EXPECT_FALSE(doc.canUndo());
    }
}

struct RefusedCase {
    const char* name;
    std::function<void(DeviceDocument&)> edit;
    int message;
};

// Each refused edit must throw the expected message id and leave the stream bytes, listeners and
// history as they were. The message ids 21401 and 21402 are the ones parsePresetEntry gives for FM
// and AM rejects.
TEST(DeviceDocument, RefusedEditsChangeNothingAndAnnounceNothing) {
    const std::vector<RefusedCase> refused = {
        {"macro over an extra command's limit", [](DeviceDocument& d) { d.setMacro(kExtra, macroOf(21, 1)); }, 21255},
        {"pasted macro over the limit",
         [](DeviceDocument& d) {
             CommandSlot s(kButtonGroupKey, 1, "x");
             s.macro = std::make_unique<Macro>(macroOf(21, 1));
             d.replaceSlot(kExtra, s);
         },
         21255},
        {"button macro moved onto an extra command",
         [](DeviceDocument& d) {
             // newDevice gives Extra Commands its 532 button slots too, so this button slot takes
             // 30 steps under its limit of 64; moving the macro onto kExtra then meets the limit
             // of 20.
             const SlotPlace button{kGroupExtraCommands, kButtonGroupKey, 6};
             d.setMacro(button, macroOf(30, 1));
             d.moveSlot(button, kExtra);
         },
         21255},
        {"FM preset off the region's raster",
         [](DeviceDocument& d) {
             TunerSetup t = d.tunerSetup();
             // The fixture keeps the default region, not Europe, so this word is outside its FM
             // band.
             t.presetWords[4] = fmPresetWord(8750);  // Europe's band, not North America's
             d.setTunerSetup(t);
         },
         21401},
        {"AM preset outside the band",
         [](DeviceDocument& d) {
             TunerSetup t = d.tunerSetup();
             t.presetWords[4] = amPresetWord(1710);
             d.setTunerSetup(t);
         },
         21402},
        {"unknown group", [](DeviceDocument& d) { d.setSlotText({"Triple Press", kButtonGroupKey, 5}, "x"); }, kMsgNoSuchGroup},
        {"slot already there", [](DeviceDocument& d) { d.addSlot(kGroupPress, CommandSlot(kButtonGroupKey, 5)); }, kMsgSlotExists},
        {"extra command outside its group", [](DeviceDocument& d) { d.addSlot(kGroupPress, CommandSlot(5, 199)); }, kMsgNoSuchAddress},
        {"button slot beyond the last page",
         [](DeviceDocument& d) { d.addSlot(kGroupPress, CommandSlot(kButtonGroupKey, 533)); }, kMsgNoSuchAddress},
        {"move across groups", [](DeviceDocument& d) { d.moveSlot(kKey5, {kGroupDoublePress, 254, 5}); }, kMsgSlotMovesInGroup},
        {"unit id 10", [](DeviceDocument& d) { d.setGeneralSetup({0, true, 10}); }, kMsgValueOutOfRange},
        {"front panel zone 7", [](DeviceDocument& d) { d.setGeneralSetup({6, true, 0}); }, kMsgValueOutOfRange},
        {"bass +9",
         [](DeviceDocument& d) {
             ZoneSetup z = d.zoneSetup(0);
             z.settings.bass = 9;
             d.setZoneSetup(0, z);
         },
         kMsgValueOutOfRange},
        {"source name of 64 characters", [](DeviceDocument& d) { d.setSourceSetup(0, {std::string(64, 'S'), 0}); }, kMsgTextTooLong},
        {"source 5", [](DeviceDocument& d) { d.setSourceSetup(4, {"AUX", 0}); }, kMsgValueOutOfRange},
        {"key 77", [](DeviceDocument& d) { d.setGlobalKey(77, true); }, kMsgValueOutOfRange},
    };
    for (const RefusedCase& c : refused) {
        SCOPED_TRACE(c.name);
        DeviceDocument doc(fixtureDevice());
        const auto before = writeDeviceStream(doc.device());
        Recorder recorder(doc);
        try {
            c.edit(doc);
            ADD_FAILURE() << "not refused";
        } catch (const MessageError& e) {
            EXPECT_EQ(e.id(), c.message) << e.what();
        }
        // A case that needed a setup edit first undoes it; nothing else is left.
        if (!recorder.events.empty()) {
            ASSERT_TRUE(doc.undo());
        }
        EXPECT_EQ(writeDeviceStream(doc.device()), before);
        EXPECT_FALSE(doc.canUndo());
    }
}

// Makes two edits, saves, then makes two more, and walks undo back past the save point to the
// original state.
TEST(DeviceDocument, UndoWalksBackThroughEveryEditAndKnowsTheSavePoint) {
    DeviceDocument doc(fixtureDevice());
    const auto original = writeDeviceStream(doc.device());
    doc.setSlotText(kKey6, "DVD");
    doc.setMacro(kKey6, macroOf(2, 0x70));
    const auto saved = writeDeviceStream(doc.device());
    doc.markSaved();
    doc.moveSlot(kKey6, kKey5);  // exchanges the two programmed keys
    doc.setGlobalKey(6, true);
    EXPECT_TRUE(doc.modified());

    // Edits that change nothing are neither announced nor undoable.
    Recorder recorder(doc);
    // After the exchange key 5 already reads "DVD", key 6 is already global, key 7 has no macro
    // and the source setup is set to its own value, so none of these four may reach the history or
    // the listeners.
    doc.setSlotText(kKey5, "DVD");
    doc.setGlobalKey(6, true);
    doc.clearMacro(kKey7);
    doc.setSourceSetup(1, doc.sourceSetup(1));
    EXPECT_TRUE(recorder.events.empty());

    // Two undos reach the save point, so modified turns false and the bytes match saved.
    ASSERT_TRUE(doc.undo());
    ASSERT_TRUE(doc.undo());
    EXPECT_FALSE(doc.modified());
    EXPECT_EQ(writeDeviceStream(doc.device()), saved);
    ASSERT_TRUE(doc.undo());
    ASSERT_TRUE(doc.undo());
    // The original state is not the save point, so modified is true again there; a fifth undo
    // finds no history.
    EXPECT_TRUE(doc.modified());
    EXPECT_EQ(writeDeviceStream(doc.device()), original);
    EXPECT_FALSE(doc.undo());

    // A new edit after undoing past the save point can never return to it.
    doc.setSlotText(kKey6, "DVD");
    doc.setMacro(kKey6, macroOf(2, 0x70));
    EXPECT_EQ(writeDeviceStream(doc.device()), saved);
    EXPECT_TRUE(doc.modified());
}

// A listener that unsubscribes inside its own callback must hear exactly one event, while the
// Recorder subscribed after it still hears all of them.
TEST(DeviceDocument, HistoryKeepsTheLatestEditsAndAListenerMayLeaveDuringAnEvent) {
    DeviceDocument doc(fixtureDevice());
    doc.markSaved();
    int heard = 0;
    ListenerId once = 0;
    once = doc.subscribe([&](const DeviceChangeEvent&) {
        ++heard;
        doc.unsubscribe(once);
    });
    Recorder recorder(doc);
    // kUndoDepth + 1 edits are made; the history keeps only the latest kUndoDepth, so undo stops
    // at the result of the first edit, "T0".
    for (std::size_t i = 0; i <= DeviceDocument::kUndoDepth; ++i)
        doc.setSlotText(kKey7, "T" + std::to_string(i));
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(recorder.events.size(), DeviceDocument::kUndoDepth + 1);

    std::size_t undone = 0;
    while (doc.undo()) ++undone;
    EXPECT_EQ(undone, DeviceDocument::kUndoDepth);
    EXPECT_EQ(doc.slot(kKey7)->text, "T0");
    EXPECT_TRUE(doc.modified());  // the save point was forgotten with the oldest edit
}

}  // namespace
}  // namespace kv::model
