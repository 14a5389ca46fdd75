// The clipboard commands of the designer's device windows: Copy, Copy
// Button, Copy Keypad, Cut, Paste, Paste Macro and Delete, from the Edit menu
// and from the keypad view's context menu.
//
// A copy is a clipboard block (model/ClipboardBlock.h) put on the program's
// ClipboardChannel (designer/app/ClipboardChannel.h) under the private type:
// Copy takes the selected buttons of the view's group, Copy Button the button
// under the menu, Copy Keypad the page shown. Cut is Copy followed by Delete;
// Delete takes the macros off the selected buttons. A copy that cannot be put
// on the clipboard is reported, and Cut then deletes nothing.
//
// Paste reads the block on the channel and pastes it onto the page shown (a
// macro alone onto the button of the menu, or the one selected button);
// Paste Macro puts the macro of a single copied button onto one button. The
// questions a paste may ask -- the warning before buttons are overwritten,
// unless "Options"/"Hide Paste Warning" is set, and 21164 about a zone's
// setup -- go through the main window's Asker; a ticked "Don't show this
// message next time." writes the setting. Refusals (21150 another device
// type outside engineering mode, 21160/21161 for Paste Macro, a damaged
// block) are shown with their numbers. Every check and question comes before
// the first change, so a refused or declined paste changes nothing.
//
// Undo. A paste is one step of the device document's undo, whatever it
// wrote; a Delete is one step too, however many macros it took off, so Edit
// > Undo takes back the whole of the last paste or delete.
//
// Paste is offered (Edit menu, the views' context menus) only while the
// channel holds the private type; `pasteAvailableChanged` follows the
// channel.
//
// Threads: the interface thread only.
#pragma once

#include "designer/app/ClipboardChannel.h"

#include <QObject>

#include <memory>

namespace kv::designer {

class CMainFrame;
class DeviceWindow;

class ClipboardCommands : public QObject {
    Q_OBJECT
public:
    // Over the channel the environment asks for.
    explicit ClipboardCommands(CMainFrame& frame);
    ~ClipboardCommands() override;

    ClipboardChannel& channel() const { return *channel_; }
    // Replaces the channel (tests: a folder, or one that fails).
    void setChannel(std::unique_ptr<ClipboardChannel> channel);

    // Connects a new device window's view: its context menu's copy and paste
    // commands, and whether it offers Paste.
    void attach(DeviceWindow& window);

    // Whether Paste can be chosen: the channel holds the private type.
    bool canPaste() const;

    // Each returns whether it did what it was asked; failures are shown.
    bool copySelection(DeviceWindow& window);
    bool copyButton(DeviceWindow& window, int button);
    bool copyKeypad(DeviceWindow& window);
    bool cut(DeviceWindow& window);
    // `button` (1-532, 0 for none) is the button a macro alone goes onto;
    // without one, the single selected button.
    bool paste(DeviceWindow& window, int button = 0);
    bool pasteMacro(DeviceWindow& window, int button);
    // Takes the macros off the selected buttons in one step.
    bool deleteSelection(DeviceWindow& window);

Q_SIGNALS:
    void pasteAvailableChanged(bool available);

private:
    template <class Make>
    bool copy(Make&& make);
    void channelChanged();

    CMainFrame& frame_;
    std::unique_ptr<ClipboardChannel> channel_;
    bool available_ = false;
};

}  // namespace kv::designer
