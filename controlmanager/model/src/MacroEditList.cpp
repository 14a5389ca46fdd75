/*
 * Builds and checks macro edit lists. It turns a library function into a code object for one
 * output port and checks the size limits an IR or RS-232 code must keep. It finds the structural
 * problems reported when the editor closes: Toggle blocks, Stop Macro placement, and the single
 * repeat-while-pressed step. checkedMacroForSaving runs all of these checks before a macro is
 * stored. MacroEditor keeps list_ of leveled steps under the step limit limit_, and questions to
 * the user reach it as callbacks, so no dialog is shown from here.
 */
#include "model/MacroEditList.h"

#include "model/MacroMessages.h"
#include "model/ModelMessages.h"
#include "model/Rs232Escapes.h"

#include <algorithm>
#include <stdexcept>

namespace kv::model {
namespace {

// Controller limits that make the 5-bit sequence indices and the 8-bit
// header fields of a device IR code sufficient.
constexpr int kMaxCategories = 32;
constexpr int kMaxSequence = 500;
constexpr int kMaxMinimumRepeats = 25;
constexpr std::uint16_t kCodeFormatTimed = 2;

// The code size must match the header exactly: with 2 categories, start 10 and length 20, the code
// must be 3*2+10+20 = 36 bytes, and any other size fails.
bool irLimitsHold(unsigned categories, unsigned start, unsigned length, unsigned minRepeats, std::size_t codeSize) {
    return categories <= kMaxCategories && start + length <= kMaxSequence && minRepeats <= kMaxMinimumRepeats &&
           codeSize == 3u * categories + start + length;
}

}  // namespace

// The checks run in order: codeKind 0 means the function has no code, only the timed format 2 is
// accepted, and then the size rules apply; each failure throws its own message.
void checkLibraryFunction(const LibraryFunction& f) {
    if (f.codeKind == 0) throw modelError(kMsgFunctionHasNoCode);
    if (f.codeFormat != kCodeFormatTimed) throw macroMessageError(kMsgIrCodeUnknownFormat);
    if (!irLimitsHold(f.categoryCount, f.repeatStart, f.repeatLength, f.minimumRepeats, f.code.size()))
        throw macroMessageError(kMsgIrCodeCorrupted);
}

bool codeObjectWithinLimits(const CodeObject& c) {
    // An RS-232 code stores its whole string as the repeated part starting at 0. Its length must
    // therefore equal repeatLength and be at most kRs232MaxBytes, and period is an index into
    // kBaudRates rather than a time.
    if (c.isRs232())
        return c.repeatStart == 0 && c.repeatLength <= kRs232MaxBytes && c.code.size() == c.repeatLength &&
               c.period < kBaudRates.size();
    return irLimitsHold(c.categoryCount, c.repeatStart, c.repeatLength, c.minRepeats, c.code.size());
}

CodeObject codeObjectFromLibrary(const LibraryKey& key, const LibraryFunction& f, int port) {
    // Ports run from 1 to 6, and one port becomes one bit of portMask; port 3, for example, gives
    // 0x04.
    if (port < 1 || port > 6) throw modelError(kMsgOutputPort, {port});
    checkLibraryFunction(f);
    CodeObject c;
    c.period = f.period;
    c.categoryCount = f.categoryCount;
    c.repeatStart = f.repeatStart;
    c.repeatLength = f.repeatLength;
    c.minRepeats = f.minimumRepeats;
    c.flags = f.sustain ? CodeObject::kFlagRepeatWhilePressed : 0;
    // A code that repeats while the button is pressed needs at least two repeats, so a minimum of
    // 1 is raised to 2.
    if ((c.flags & CodeObject::kFlagRepeatWhilePressed) && c.minRepeats == 1) c.minRepeats = 2;
    c.dutyCycle = f.dutyCycle;
    c.portMask = std::uint8_t((1u << (port - 1)) & 0x3F);
    // The library fields land in differently named slots: the capture protocol version goes into
    // reserved1, and the library's reserved1 goes into framing.
    c.reserved1 = f.captureProtocolVersion;
    c.framing = f.reserved1;
    c.reserved2 = f.reserved2;
    c.codeKind = f.codeKind;
    // A name stored in the function wins, and the name from the key is used only when the stored
    // one is empty.
    auto spelled = [](const std::string& own, const std::string& asked) { return own.empty() ? asked : own; };
    c.manufacturer = spelled(f.names.manufacturer, key.manufacturer);
    c.type = spelled(f.names.type, key.type);
    c.model = spelled(f.names.model, key.model);
    c.function = spelled(f.names.function, key.function);
    c.code = f.code;
    return c;
}

// ---- rules ---------------------------------------------------------------------

std::optional<RuleFinding> firstCloseFinding(const EditList& list) {
    // Each finding points at step index i and carries no argument values, since these messages
    // have no placeholders.
    auto finding = [&](int id, std::size_t i) { return RuleFinding{id, fillMacroMessage(id), i, {}}; };

    // Toggle rules, for each Toggle head in list order.
    std::vector<std::size_t> open;  // heads enclosing the current entry
    for (std::size_t i = 0; i < list.size(); ++i) {
        while (!open.empty() && list[i].level <= list[open.back()].level) open.pop_back();
        const EditStep& s = list[i];
        if (s.kind == EditKind::Toggle) {
            bool nested = false;
            // A Toggle counts as nested if any enclosing head is a Toggle, and the inner scan
            // below also flags one that contains a Toggle.
            for (std::size_t h : open) nested = nested || list[h].kind == EditKind::Toggle;
            const std::size_t end = blockEnd(list, i);
            int library = 0, other = 0;
            // Scans only up to the block's End. Markers and foreign steps are ignored, library
            // steps are counted, and everything else counts as other. For example, a Toggle
            // holding two codes and a Delay fails with kMsgToggleOnlyIrCodes, while one holding
            // one code fails on the two-codes rule first.
            for (std::size_t j = i + 1; j < end; ++j) {
                if (list[j].kind == EditKind::Toggle) nested = true;
                if (list[j].kind == EditKind::Library) ++library;
                else if (!list[j].isMarker() && list[j].kind != EditKind::Foreign) ++other;
            }
            // The checks are ordered, so each Toggle reports only its first problem, and the whole
            // scan stops at the first Toggle that has any.
            if (nested) return finding(kMsgToggleNested, i);
            if (library != 2) return finding(kMsgToggleNeedsTwoCodes, i);
            if (other != 0) return finding(kMsgToggleOnlyIrCodes, i);
        }
        // A head is pushed only after its own checks, so the nesting test above sees only the
        // heads around it.
        if (s.isBlockHead()) open.push_back(i);
    }

    // Stop Macro steps: one followed by another step of its own block can
    // never let that step run; one at the very end is not needed.
    std::optional<std::size_t> lastStep;
    // Foreign steps are skipped both when tracking the last real step and when looking past a
    // Stop, so they never count as commands.
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].kind == EditKind::Foreign) continue;
        lastStep = i;
        if (list[i].kind != EditKind::Stop) continue;
        std::size_t next = i + 1;
        while (next < list.size() && list[next].kind == EditKind::Foreign) ++next;
        // An End or Else right after a Stop means the Stop closes its branch, which is allowed;
        // any other step after it could never run.
        if (next < list.size() && !list[next].isMarker()) return finding(kMsgStopFollowedByCommands, i);
    }
    // A Stop that is last but inside a block is followed by that block's End, so neither check
    // reports it; only a top-level Stop counts as the end of the macro.
    if (lastStep && list[*lastStep].kind == EditKind::Stop && list[*lastStep].level == 0)
        return finding(kMsgStopAtEnd, *lastStep);
    return std::nullopt;
}

std::optional<RuleFinding> repeatPropertyConflict(const EditList& list) {
    // As if the property had been set step by step in list order: the last
    // top-level step that has it is the one being set, and the first other
    // step that has it is the one named in the question.
    std::optional<std::size_t> setting;
    // Only a top-level step can be the one being set, so if no top-level step has the flag, nested
    // flagged steps are not reported at all.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].repeatWhilePressed() && list[i].level == 0) setting = i;
    if (!setting) return std::nullopt;
    for (std::size_t j = 0; j < list.size(); ++j) {
        if (j == *setting || !list[j].repeatWhilePressed()) continue;
        // The two text parts of the first other flagged step fill the two %s of the question,
        // while the finding points at the step being set.
        const auto [a, b] = stepText(list[j]);
        return RuleFinding{kMsgRepeatPropertyTaken, fillMacroMessage(kMsgRepeatPropertyTaken, {a, b}), *setting, {a, b}};
    }
    return std::nullopt;
}

// ---- saving without a dialog ------------------------------------------------------

namespace {

// The limits a library step must keep to be stored and built.
void checkLibraryStep(const EditStep& s) {
    // The checks run in order: missing code, then the limits. An IR code that breaks them is
    // corrupted, an RS-232 string longer than kRs232MaxBytes gets the length message, and any
    // other RS-232 fault gets the general one.
    if (!s.code) throw modelError(kMsgLibraryStepNoCode);
    if (codeObjectWithinLimits(*s.code)) return;
    if (!s.code->isRs232()) throw macroMessageError(kMsgIrCodeCorrupted);
    if (s.code->code.size() > kRs232MaxBytes)
        throw macroMessageError(kMsgRs232TooLong, {std::to_string(kRs232MaxBytes)});
    throw modelError(kMsgRs232Invalid);
}

void throwFinding(const std::optional<RuleFinding>& f) {
    // An empty optional passes silently; a finding is thrown with its own id and argument values.
    if (f) throw MessageError(macroMessages(), Message(f->messageId, f->values));
}

}  // namespace

// The checks run in order: step limit, close findings, repeat flag, each library step, and finally
// the built macro against fits. The first failure throws. Foreign steps count toward the limit and
// are kept in the stored macro.
Macro checkedMacroForSaving(const EditList& list, int stepLimit, const MacroFitCheck& fits) {
    if (storedStepCount(list, ForeignSteps::Keep) > stepLimit) throw macroMessageError(kMsgMacroFull);
    throwFinding(firstCloseFinding(list));
    throwFinding(repeatPropertyConflict(list));
    for (const auto& s : list)
        if (s.kind == EditKind::Library) checkLibraryStep(s);
    Macro macro = macroFromEditList(list, ForeignSteps::Keep);
    if (auto tooBig = fits.check(macro)) throw *tooBig;
    return macro;
}

// ---- the editor's list ----------------------------------------------------------

std::size_t MacroEditor::insert(std::size_t pos, EditStep step) {
    // Else and End markers only come with their head, so inserting one alone is refused.
    if (step.isMarker()) throw modelError(kMsgMarkerAlone);
    if (storedSteps() + 1 > limit_) throw macroMessageError(kMsgMacroFull);
    pos = std::min(pos, list_.size());
    // The new step takes the level of the entry it goes before, so inserting before an End at
    // level 2 makes it the last step of that block; at the end of the list it is top level.
    const int level = pos < list_.size() ? list_[pos].level : 0;
    step.level = level;
    EditList entries{step};
    // Markers sit one level deeper than the head: a Status Test gets an Else, and any block head
    // gets an End after it.
    if (step.kind == EditKind::StatusTest) entries.push_back(EditStep::marker(EditKind::Else, level + 1));
    if (step.isBlockHead()) entries.push_back(EditStep::marker(EditKind::End, level + 1));
    list_.insert(list_.begin() + std::ptrdiff_t(pos), entries.begin(), entries.end());
    // Returns the clamped position, where the new step now sits.
    return pos;
}

void MacroEditor::insertCopy(std::size_t pos, const EditList& entries) {
    if (entries.empty()) return;
    // Only steps that would be stored count against the limit; the copy's markers are free.
    if (storedSteps() + storedStepCount(entries) > limit_) throw macroMessageError(kMsgNotEnoughFreeSteps);
    pos = std::min(pos, list_.size());
    const int level = pos < list_.size() ? list_[pos].level : 0;
    // One delta shifts the whole copy, so inner levels stay relative to its first entry. A block
    // copied from level 0 and pasted before a level-1 entry moves every entry down one level.
    const int delta = level - entries.front().level;
    EditList moved = entries;
    for (auto& e : moved) e.level += delta;
    list_.insert(list_.begin() + std::ptrdiff_t(pos), moved.begin(), moved.end());
}

bool MacroEditor::remove(std::size_t index) {
    if (index >= list_.size() || list_[index].isMarker()) return false;
    std::size_t last = index;
    // A block head takes everything through its End. If no End is found, blockEnd returns size,
    // and the erase stops at the last entry.
    if (list_[index].isBlockHead()) last = std::min(blockEnd(list_, index), list_.size() - 1);
    list_.erase(list_.begin() + std::ptrdiff_t(index), list_.begin() + std::ptrdiff_t(last) + 1);
    return true;
}

std::size_t MacroEditor::addLibraryCommand(std::size_t pos, const LibraryCodeSource& source, const LibraryKey& key,
                                           int port) {
    if (storedSteps() + 1 > limit_) throw macroMessageError(kMsgMacroFull);
    // An empty source is treated like a function missing from the library.
    const auto f = source ? source(key) : std::nullopt;
    if (!f)
        throw modelError(kMsgFunctionNotInLibrary, {key.function, key.manufacturer, key.type, key.model});
    return insert(pos, EditStep::library(codeObjectFromLibrary(key, *f, port)));
}

PropertyResult MacroEditor::setRepeatWhilePressed(std::size_t index, bool on, const RepeatConflictQuestion& ask) {
    if (index >= list_.size() || list_[index].kind != EditKind::Library)
        throw modelError(kMsgNotLibraryStep);
    auto& flag = list_[index].data[kLibraryRepeatFlagByte];
    // Clearing the flag, or setting it on a nested step, never conflicts; only top-level steps
    // compete for the single repeat property.
    if (!on || list_[index].level != 0) {
        flag = on ? 1 : 0;
        return PropertyResult::Set;
    }
    // Only the first other flagged step is asked about, because every answer returns at once.
    for (std::size_t j = 0; j < list_.size(); ++j) {
        if (j == index || !list_[j].repeatWhilePressed()) continue;
        const auto [a, b] = stepText(list_[j]);
        switch (ask(kMsgRepeatPropertyTaken, fillMacroMessage(kMsgRepeatPropertyTaken, {a, b}))) {
        case RepeatConflictAnswer::MoveProperty:
            list_[j].data[kLibraryRepeatFlagByte] = 0;
            flag = 1;
            return PropertyResult::SetAndMoved;
        case RepeatConflictAnswer::LeaveWithout:
            flag = 0;
            return PropertyResult::LeftWithout;
        case RepeatConflictAnswer::Cancel:
            return PropertyResult::Cancelled;
        }
    }
    flag = 1;
    return PropertyResult::Set;
}

bool MacroEditor::checkOnClose(const CloseQuestion& ask, const MacroFitCheck& fits) const {
    // Only the first close finding is offered. Choosing to return keeps the editor open; any other
    // answer goes on to the size check, which throws if the macro does not fit.
    if (const auto f = firstCloseFinding(list_); f && ask(f->messageId, f->text) == CloseAnswer::ReturnToEditor)
        return false;
    if (auto tooBig = fits.check(toMacro())) throw *tooBig;
    return true;
}

}  // namespace kv::model
