// One library window: the child window of the main window's work area that
// shows one open library (its LibraryDocument, which the window owns).
//
// Left, in a splitter, the remote tree; right, the current remote's caption
// (" %s / %s / %s" of manufacturer, type and model in 14-point type, empty
// without a remote), its code list, and the pages "Edit", "Capture",
// "Waveform View" and "Hex View". The code list hands the selected function
// to the waveform view and the hex page; a code applied on the hex page
// replaces the selected function's code.
//
// The "Capture" tab is enabled while a remote is current. Its page (and with
// it the capture component, made by the factory given, by default the class
// `Capture` through the component runtime) exists only while the tab is
// shown: leaving the tab or closing the window closes the unit and releases
// the component. The page's connection text goes out through
// connectionTextChanged ("Connection: None" once the page has gone).
//
// The window title is the library's file name. Closing the window writes
// the current remote back and closes the library. When the write-back
// fails, the window asks whether to close anyway (losing the edits) and
// stays open on No, so that no edit is dropped without a word.
//
// Threads: the interface thread.
#pragma once

#include "codewell/LearningController.h"
#include "codewell/NamingAids.h"
#include "ircode/LibraryDocument.h"

#include <QMdiSubWindow>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QSplitter;
class QTabWidget;

namespace kv::codewell {

class CapturePage;
class CodeListView;
class EditPage;
class HexPage;
class RemoteTreeView;
class WaveformView;

class LibraryWindow : public QMdiSubWindow {
    Q_OBJECT
public:
    // Asked when the current remote cannot be written back as the window
    // closes; true closes anyway.
    using CloseQuestion = std::function<bool(const QString& text)>;

    LibraryWindow(std::unique_ptr<ircode::LibraryDocument> document, const NamingAids& aids,
                  QWidget* parent = nullptr);
    ~LibraryWindow() override;

    ircode::LibraryDocument& document() const { return *document_; }
    // The library's path as it was opened (or moved to by Save As).
    QString path() const;
    // True once the window's close was accepted (it is deleted soon after).
    bool closed() const { return closed_; }

    void setCloseQuestion(CloseQuestion question) { closeQuestion_ = std::move(question); }
    // What makes the capture component for the capture pages made from now on.
    void setCaptureFactory(CaptureFactory factory);

    RemoteTreeView* tree() const { return tree_; }
    CodeListView* codeList() const { return list_; }
    QLabel* caption() const { return caption_; }
    QTabWidget* pages() const { return pages_; }
    EditPage* editPage() const { return editPage_; }
    WaveformView* waveformView() const { return waveform_; }
    HexPage* hexPage() const { return hexPage_; }
    // The "Capture" tab's place, and its page while the tab is shown (else null).
    QWidget* captureTab() const { return captureHolder_; }
    CapturePage* capturePage() const { return capturePage_; }

    // " manufacturer / type / model" of a remote; empty for none.
    static QString captionOf(const std::optional<ircode::RemoteRecord>& remote);

Q_SIGNALS:
    // The current remote was loaded, cleared, renamed or edited.
    void currentRemoteChanged();
    // Save As moved the document to another file.
    void libraryMoved(const QString& oldPath, const QString& newPath);
    // The window closes (its close was accepted); `path` is the library's.
    void closing(const QString& path);
    // "Connection: ..." for the main window's status bar.
    void connectionTextChanged(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void documentChanged(const ircode::LibraryChangeEvent& event);
    void updateTitle();
    void updateCaptureTab();
    void followCaptureTab();
    void destroyCapturePage();

    std::unique_ptr<ircode::LibraryDocument> document_;
    ListenerId listener_{};
    QString path_;
    CloseQuestion closeQuestion_;
    CaptureFactory captureFactory_;
    bool closed_ = false;

    QSplitter* splitter_ = nullptr;
    RemoteTreeView* tree_ = nullptr;
    QLabel* caption_ = nullptr;
    CodeListView* list_ = nullptr;
    QTabWidget* pages_ = nullptr;
    EditPage* editPage_ = nullptr;
    WaveformView* waveform_ = nullptr;
    HexPage* hexPage_ = nullptr;
    QWidget* captureHolder_ = nullptr;
    CapturePage* capturePage_ = nullptr;
};

}  // namespace kv::codewell
