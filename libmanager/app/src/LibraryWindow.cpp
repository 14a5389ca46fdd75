#include "codewell/app/LibraryWindow.h"

#include "base/Cp1252.h"
#include "codewell/app/ShellMessages.h"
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

QString shown(const std::string& stored) { return QString::fromStdString(cp1252::toUtf8(stored)); }

bool askCloseAnyway(QWidget* parent, const QString& text) {
    QApplication::beep();
    return QMessageBox::question(parent, longTitle(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

}  // namespace

QString LibraryWindow::captionOf(const std::optional<ircode::RemoteRecord>& remote) {
    if (!remote) return {};
    return QStringLiteral(" %1 / %2 / %3").arg(shown(remote->manufacturer), shown(remote->type), shown(remote->model));
}

LibraryWindow::LibraryWindow(std::unique_ptr<ircode::LibraryDocument> document, const NamingAids& aids,
                             QWidget* parent)
    : QMdiSubWindow(parent), document_(std::move(document)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("LibraryWindow"));
    setWindowIcon(QIcon(QStringLiteral(":/codewell/icons/cml-document.svg")));
    path_ = QFile::decodeName(QByteArray::fromStdString(document_->library().path()));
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
    auto* capture = new QLabel(QStringLiteral("Learning codes from capture hardware is not available in this version."));
    capture->setAlignment(Qt::AlignCenter);
    capture->setWordWrap(true);
    const int captureTab = pages_->addTab(capture, QStringLiteral("Capture"));
    pages_->setTabEnabled(captureTab, false);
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

    listener_ = document_->subscribe([this](const ircode::LibraryChangeEvent& e) { documentChanged(e); });
    caption_->setText(captionOf(document_->current()));
    updateTitle();
}

LibraryWindow::~LibraryWindow() {
    document_->unsubscribe(listener_);
    // The views hold the document: they go before it does, and the document
    // then writes its remote back as it closes.
    delete widget();
}

QString LibraryWindow::path() const { return path_; }

void LibraryWindow::updateTitle() { setWindowTitle(QFileInfo(path_).fileName()); }

void LibraryWindow::documentChanged(const ircode::LibraryChangeEvent& event) {
    using ircode::LibraryChange;
    switch (event.kind) {
    case LibraryChange::RemoteCleared:
        waveform_->setFunction(nullptr);
        hexPage_->setFunction(nullptr);
        [[fallthrough]];
    case LibraryChange::RemoteLoaded:
    case LibraryChange::RemoteRenamed:
    case LibraryChange::RemoteEdited:
        caption_->setText(captionOf(document_->current()));
        Q_EMIT currentRemoteChanged();
        break;
    case LibraryChange::LibraryReplaced: {
        const QString old = path_;
        path_ = QFile::decodeName(QByteArray::fromStdString(document_->library().path()));
        updateTitle();
        caption_->setText(captionOf(document_->current()));
        Q_EMIT libraryMoved(old, path_);
        Q_EMIT currentRemoteChanged();
        break;
    }
    default: break;
    }
}

void LibraryWindow::closeEvent(QCloseEvent* event) {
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
    closed_ = true;
    Q_EMIT closing(path_);
    QMdiSubWindow::closeEvent(event);
}

}  // namespace kv::codewell
