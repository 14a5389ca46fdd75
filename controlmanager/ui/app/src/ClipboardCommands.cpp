/*
 * Runs the copy, cut, delete and paste commands of device windows over a ClipboardChannel chosen
 * from the environment. The model builds each block from the window's device, and the block's
 * bytes are written to the channel. Pasting reads and parses the channel's block and hands it to
 * the model, whose questions go to the frame's asker. available_ remembers whether the channel
 * holds a block, and pasteAvailableChanged is emitted only when that changes. A MessageError is
 * shown and makes the command return false.
 */
#include "designer/app/ClipboardCommands.h"

#include "designer/app/Asker.h"
#include "designer/app/DesignerApplication.h"
#include "designer/app/DeviceWindow.h"
#include "designer/app/MainFrame.h"
#include "designer/app/ShellMessages.h"
#include "model/ClipboardBlock.h"

#include <QApplication>

#include <vector>

namespace kv::designer {

namespace {

// The settings value that hides the paste warning: read as 0 or another number, and set to 1 once
// the user asks not to see the warning again.
constexpr std::string_view kOptionsSubKey = "Options";
constexpr std::string_view kHidePasteWarningValue = "Hide Paste Warning";

QByteArray toByteArray(const std::vector<std::uint8_t>& bytes) {
    // The bytes are copied into the QByteArray.
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

}  // namespace

// As a child of the frame, this object is deleted along with it.
ClipboardCommands::ClipboardCommands(CMainFrame& frame) : QObject(&frame), frame_(frame) {
    setChannel(ClipboardChannel::fromEnvironment());
}

ClipboardCommands::~ClipboardCommands() = default;

void ClipboardCommands::setChannel(std::unique_ptr<ClipboardChannel> channel) {
    // Replacing the channel destroys the old one, and its connections end with it. The new channel
    // is checked at once so available_ matches it, with a signal only if the answer differs.
    channel_ = std::move(channel);
    connect(channel_.get(), &ClipboardChannel::changed, this, &ClipboardCommands::channelChanged);
    channelChanged();
}

void ClipboardCommands::channelChanged() {
    const bool now = canPaste();
    if (now == available_) return;
    available_ = now;
    Q_EMIT pasteAvailableChanged(now);
}

bool ClipboardCommands::canPaste() const { return channel_->hasBlock(); }

// The connections use the window as their context, so they end when the window is destroyed.
void ClipboardCommands::attach(DeviceWindow& window) {
    CMZA1DesignView* view = window.view();
    DeviceWindow* w = &window;
    // Paste Macro is offered alike: what the block holds decides, with a
    // message, whether it can be done.
    view->setCanPaste([this](int, bool) { return canPaste(); });
    connect(view, &CMZA1DesignView::copyButtonRequested, w, [this, w](int button) { copyButton(*w, button); });
    connect(view, &CMZA1DesignView::copyRequested, w, [this, w] { copySelection(*w); });
    connect(view, &CMZA1DesignView::pasteRequested, w, [this, w](int button, bool macroOnly) {
        if (macroOnly)
            pasteMacro(*w, button);
        else
            paste(*w, button);
    });
}

// ---- copying ----------------------------------------------------------------------------------------

template <class Make>
bool ClipboardCommands::copy(Make&& make) {
    // make() and write() may both throw MessageError; other exceptions pass on to the caller.
    try {
        const model::ClipboardBlock block = make();
        channel_->write(toByteArray(block.bytes()));
        // A channel that tells of its change later (a folder's watch) is
        // asked now, so the commands follow at once.
        channelChanged();
        return true;
    } catch (const MessageError& e) {
        frame_.asker().showError(e);
        return false;
    }
}

bool ClipboardCommands::copySelection(DeviceWindow& window) {
    const CMZA1DesignView* view = window.view();
    // With nothing selected, the command returns false without a message.
    if (view->selection().empty()) return false;
    const std::vector<std::uint32_t> buttons(view->selection().begin(), view->selection().end());
    return copy([&] {
        return model::copyButtons(window.document().device(), view->group(), buttons, true, view->page());
    });
}

bool ClipboardCommands::copyButton(DeviceWindow& window, int button) {
    const CMZA1DesignView* view = window.view();
    // A one-element array passes the single button to copyButtons in the same way as a selection.
    const std::uint32_t buttons[] = {std::uint32_t(button)};
    return copy([&] {
        return model::copyButtons(window.document().device(), view->group(), buttons, true, view->page());
    });
}

bool ClipboardCommands::copyKeypad(DeviceWindow& window) {
    // The whole current page is copied.
    return copy([&] { return model::copyKeypadPage(window.document().device(), window.view()->page()); });
}

// The selection is deleted only when the copy succeeded.
bool ClipboardCommands::cut(DeviceWindow& window) { return copySelection(window) && deleteSelection(window); }

bool ClipboardCommands::deleteSelection(DeviceWindow& window) {
    const CMZA1DesignView* view = window.view();
    model::DeviceDocument& document = window.document();
    const model::CommandGroup* group = document.device().group(view->group());
    // Only macros are cleared. A missing group, or a selection in which no button has a macro,
    // returns false without a message.
    if (!group) return false;
    std::vector<std::uint32_t> withMacro;
    for (int button : view->selection())
        if (const model::CommandSlot* s = group->find(model::kButtonGroupKey, std::uint32_t(button)); s && s->macro)
            withMacro.push_back(std::uint32_t(button));
    if (withMacro.empty()) return false;
    try {
        if (withMacro.size() == 1) {
            // A single macro is cleared through the document's clearMacro.
            document.clearMacro({view->group(), model::kButtonGroupKey, withMacro.front()});
        } else {
            // Several macros go as one edit, so one undo brings them all back.
            model::DeviceData edited = document.device();
            model::CommandGroup* target = edited.group(view->group());
            // The group and the buttons were found in the device this copy came from, so neither
            // lookup in the copy can fail.
            for (std::uint32_t button : withMacro) target->find(model::kButtonGroupKey, button)->macro.reset();
            document.replaceDevice(std::move(edited));
        }
        return true;
    } catch (const MessageError& e) {
        frame_.asker().showError(e);
        return false;
    }
}

// ---- pasting ----------------------------------------------------------------------------------------

namespace {

// The block on the channel; nullopt when there is none (a beep) or it is
// damaged (shown).
std::optional<model::ClipboardBlock> blockOn(const ClipboardChannel& channel, Asker& asker) {
    const std::optional<QByteArray> bytes = channel.read();
    // No readable block (none, too large, or a bad file) only beeps. A damaged block instead
    // throws from parse() and is shown.
    if (!bytes) {
        QApplication::beep();
        return std::nullopt;
    }
    try {
        return model::ClipboardBlock::parse(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes->constData()), std::size_t(bytes->size())));
    } catch (const MessageError& e) {
        asker.showError(e);
        return std::nullopt;
    }
}

}  // namespace

bool ClipboardCommands::paste(DeviceWindow& window, int button) {
    Asker& asker = frame_.asker();
    const std::optional<model::ClipboardBlock> block = blockOn(*channel_, asker);
    if (!block) return false;
    const CMZA1DesignView* view = window.view();
    // Button 0 means no button was named; when exactly one button is selected, that button becomes
    // the target.
    if (button == 0 && view->selection().size() == 1) button = *view->selection().begin();

    model::PasteTarget target;
    target.page = view->page();
    target.group = view->group();
    target.button = std::uint32_t(button);
    target.engineeringMode = frame_.application().engineeringMode();

    desktop::Settings& settings = frame_.application().settings();
    model::PasteQuestions questions;
    questions.hidePasteWarning = settings.ReadSettingInt(kOptionsSubKey, kHidePasteWarningValue, 0, false) != 0;
    // The callbacks capture locals by reference and are called only during model::paste below.
    questions.pasteWarning = [&](const std::string& text) {
        const Asker::PasteWarningReply reply = asker.pasteWarning(fromStored(text));
        return model::PasteWarningReply{reply.paste, reply.dontShowAgain};
    };
    questions.pasteZoneSetup = [&](const std::string& text) {
        switch (asker.question(applicationTitle(), fromStored(text),
                               QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
        case QMessageBox::Yes: return model::PasteAnswer::Yes;
        case QMessageBox::No: return model::PasteAnswer::No;
        // Any other answer, including Cancel, cancels the paste.
        default: return model::PasteAnswer::Cancel;
        }
    };
    try {
        const model::PasteResult result = model::paste(window.document(), *block, target, questions);
        // The setting is written only when the user ticked the box; otherwise it is left as it
        // was.
        if (result.hidePasteWarning) settings.WriteSettingInt(kOptionsSubKey, kHidePasteWarningValue, 1, false);
        return result.pasted;
    } catch (const MessageError& e) {
        asker.showError(e);
        return false;
    }
}

bool ClipboardCommands::pasteMacro(DeviceWindow& window, int button) {
    Asker& asker = frame_.asker();
    const std::optional<model::ClipboardBlock> block = blockOn(*channel_, asker);
    if (!block) return false;
    try {
        // Unlike paste(), the named button is always the target, with no fallback to the
        // selection, and there is no warning to answer.
        model::pasteMacro(window.document(), *block,
                          {window.view()->group(), model::kButtonGroupKey, std::uint32_t(button)},
                          frame_.application().engineeringMode());
        return true;
    } catch (const MessageError& e) {
        asker.showError(e);
        return false;
    }
}

}  // namespace kv::designer
