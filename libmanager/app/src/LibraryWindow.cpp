/*
 * Shows one open library in a sub-window of the main area: the remote tree on the left, and on the
 * right the current remote's caption, the function list and four pages (edit, capture, waveform,
 * hex). The window owns its document and subscribes to the document's change events, which keep
 * the caption, the waveform and hex pages, and the capture tab in step. Signals tell the main
 * window of remote changes, a moved library, closing and the capture connection text. The capture
 * page exists only while its tab is current. Closing first writes the current remote back, and
 * asks before giving up edits that cannot be written.
 */
#include "codewell/app/LibraryWindow.h"

#include "base/Cp1252.h"
#include "codewell/app/ShellMessages.h"
#include "codewell/views/CapturePage.h"
#include "codewell/views/CodeListView.h"
#include "codewell/views/EditPage.h"
#include "codewell/views/HexPage.h"
#include "codewell/views/RemoteTreeView.h"
#include "codewell/views/WaveformView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kv::codewell {

namespace {

// Stored names are Windows-1252 bytes; they are converted to UTF-8 before Qt displays them.
QString shown(const std::string& stored) { return QString::fromStdString(cp1252::toUtf8(stored)); }

// The default button is No, so pressing Enter keeps the window and its edits.
bool askCloseAnyway(QWidget* parent, const QString& text) {
    QApplication::beep();
    return QMessageBox::question(parent, longTitle(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

}  // namespace

QString LibraryWindow::captionOf(const std::optional<ircode::RemoteRecord>& remote) {
    if (!remote) return {};
    // For example, a remote "Maker", "TV", "Model 1" gives " Maker / TV / Model 1"; with no
    // current remote the caption is empty.
    return QStringLiteral(" %1 / %2 / %3").arg(shown(remote->manufacturer), shown(remote->type), shown(remote->model));
}

LibraryWindow::LibraryWindow(std::unique_ptr<ircode::LibraryDocument> document, const NamingAids& aids,
                             QWidget* parent)
    : QMdiSubWindow(parent), document_(std::move(document)), captureFactory_(componentCaptureFactory()) {
    // The window is deleted when it closes, and its document with it; nothing may keep a pointer
    // to it past the closing signal.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("LibraryWindow"));
    setWindowIcon(QIcon(QStringLiteral(":/codewell/icons/cml-document.svg")));
    path_ = QFile::decodeName(QByteArray::fromStdString(document_->library().path()));
    // The default question can be replaced through setCloseQuestion; closeEvent treats an empty
    // question as a refusal.
    closeQuestion_ = [this](const QString& text) { return askCloseAnyway(this, text); };

    auto* content = new QWidget;
    splitter_ = new QSplitter(Qt::Horizontal);
    splitter_->setObjectName(QStringLiteral("LibrarySplitter"));
    tree_ = new RemoteTreeView(*document_);
    tree_->setObjectName(QStringLiteral("RemoteTree"));
    tree_->setAccessibleName(QStringLiteral("Remotes"));
    splitter_->addWidget(tree_);

    auto* right = new QWidget;
    caption_ = new QLabel;
    caption_->setObjectName(QStringLiteral("RemoteCaption"));
    caption_->setAccessibleName(QStringLiteral("Current remote"));
    QFont captionFont = caption_->font();
    captionFont.setPointSize(14);
    caption_->setFont(captionFont);
    caption_->setTextFormat(Qt::PlainText);
    list_ = new CodeListView(*document_);
    list_->setObjectName(QStringLiteral("CodeList"));
    list_->setAccessibleName(QStringLiteral("Functions"));

    pages_ = new QTabWidget;
    pages_->setObjectName(QStringLiteral("CodePages"));
    editPage_ = new EditPage(*document_, *list_, aids);
    pages_->addTab(editPage_, QStringLiteral("Edit"));
    // The capture page itself is made while its tab is shown (it holds the
    // capture unit); the tab holds an empty place for it.
    captureHolder_ = new QWidget;
    captureHolder_->setObjectName(QStringLiteral("CaptureTab"));
    auto* captureLayout = new QVBoxLayout(captureHolder_);
    captureLayout->setContentsMargins(0, 0, 0, 0);
    pages_->addTab(captureHolder_, QStringLiteral("Capture"));
    waveform_ = new WaveformView;
    pages_->addTab(waveform_, QStringLiteral("Waveform View"));
    hexPage_ = new HexPage;
    pages_->addTab(hexPage_, QStringLiteral("Hex View"));

    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(4, 4, 4, 4);
    rightLayout->addWidget(caption_);
    rightLayout->addWidget(list_, 3);
    rightLayout->addWidget(pages_, 2);
    splitter_->addWidget(right);
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 3);

    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter_);
    setWidget(content);

    connect(list_, &CodeListView::currentFunctionChanged, this, [this](const ircode::FunctionBlock* function) {
        waveform_->setFunction(function);
        hexPage_->setFunction(function);
    });
    connect(hexPage_, &HexPage::codeApplied, this,
            [this](const ircode::FunctionBlock& code) { list_->replaceCurrentCode(code); });

    connect(pages_, &QTabWidget::currentChanged, this, &LibraryWindow::followCaptureTab);

    // The token is kept so the destructor can unsubscribe before any view is deleted.
    listener_ = document_->subscribe([this](const ircode::LibraryChangeEvent& e) { documentChanged(e); });
    caption_->setText(captionOf(document_->current()));
    // Run once here, because no change event has yet told the tab whether a remote is current.
    updateCaptureTab();
    updateTitle();
}

LibraryWindow::~LibraryWindow() {
    // Unsubscribing first stops change events from reaching widgets that are about to be deleted.
    document_->unsubscribe(listener_);
    // The capture page lets the unit go and frees the code list it holds
    // busy, so it goes while the list is still there.
    disconnect(pages_, nullptr, this, nullptr);
    destroyCapturePage();
    // The views hold the document: they go before it does, and the document
    // then writes its remote back as it closes.
    delete widget();
}

QString LibraryWindow::path() const { return path_; }

void LibraryWindow::updateTitle() { setWindowTitle(QFileInfo(path_).fileName()); }

void LibraryWindow::setCaptureFactory(CaptureFactory factory) { captureFactory_ = std::move(factory); }

// There is something to learn into only while a remote is current. Disabling
// the tab while it is shown moves to another page, which lets the unit go.
void LibraryWindow::updateCaptureTab() {
    // The index is looked up each time rather than stored; the tab is enabled exactly when the
    // document has a current remote.
    pages_->setTabEnabled(pages_->indexOf(captureHolder_), document_->current().has_value());
}

void LibraryWindow::followCaptureTab() {
    if (pages_->currentWidget() == captureHolder_) {
        // One page per visit to the tab: leaving the tab deletes it, so coming back builds a fresh
        // page and controller.
        if (!capturePage_) {
            capturePage_ = new CapturePage(*document_, *list_, captureFactory_, captureHolder_);
            captureHolder_->layout()->addWidget(capturePage_);
            connect(capturePage_, &CapturePage::connectionTextChanged, this, &LibraryWindow::connectionTextChanged);
            // Emitted by hand once, so the status bar shows the new page's connection at once
            // rather than on its first change.
            Q_EMIT connectionTextChanged(capturePage_->controller().connectionText());
        }
    } else {
        destroyCapturePage();
    }
}

void LibraryWindow::destroyCapturePage() {
    if (!capturePage_) return;
    delete capturePage_;
    capturePage_ = nullptr;
    // Once the page has gone, the status bar falls back to the no-connection text.
    Q_EMIT connectionTextChanged(learningText(kStrConnectionNone));
}

void LibraryWindow::documentChanged(const ircode::LibraryChangeEvent& event) {
    using ircode::LibraryChange;
    switch (event.kind) {
    // Clearing the remote also empties the waveform and hex pages, then shares the caption,
    // capture-tab and signal steps of the other remote changes.
    case LibraryChange::RemoteCleared:
        waveform_->setFunction(nullptr);
        hexPage_->setFunction(nullptr);
        [[fallthrough]];
    case LibraryChange::RemoteLoaded:
    case LibraryChange::RemoteRenamed:
    case LibraryChange::RemoteEdited:
        caption_->setText(captionOf(document_->current()));
        updateCaptureTab();
        Q_EMIT currentRemoteChanged();
        break;
    // The library now lives under another path: the title and caption follow it, and libraryMoved
    // carries both paths so the main window can update the open-library list and the recent files.
    case LibraryChange::LibraryReplaced: {
        const QString old = path_;
        path_ = QFile::decodeName(QByteArray::fromStdString(document_->library().path()));
        updateTitle();
        caption_->setText(captionOf(document_->current()));
        Q_EMIT libraryMoved(old, path_);
        Q_EMIT currentRemoteChanged();
        break;
    }
    // Other kinds change nothing this window shows.
    default: break;
    }
}

void LibraryWindow::closeEvent(QCloseEvent* event) {
    // When the current remote cannot be written back, the user is asked, with the remote's names
    // in the question (empty text when there is no current remote). A No answer, or no question
    // set, ignores the event and the window stays open.
    if (!document_->writeBack()) {
        const auto& remote = document_->current();
        const QString text =
            remote ? shellText(kMsgUnwrittenRemote, {remote->manufacturer, remote->type, remote->model}) : QString();
        if (!closeQuestion_ || !closeQuestion_(text)) {
            event->ignore();
            return;
        }
        try {
            document_->revert();
        } catch (const std::exception&) {
            // The edits are given up either way; the library closes as it is.
        }
    }
    // Marked before the base handler runs, so the main window's lists and active-window lookup
    // skip this window from now on, even before it is deleted.
    closed_ = true;
    Q_EMIT closing(path_);
    QMdiSubWindow::closeEvent(event);
}

}  // namespace kv::codewell
