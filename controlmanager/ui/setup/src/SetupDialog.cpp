/*
 * Supplies what the setup dialogs share: OK and Cancel buttons, an accept path that commits before
 * closing, the refusal of a bad field with a message box, and the remembering of the dialog's size
 * under its title. When no Settings is passed, the dialog creates and owns its own store and
 * settings. The size is restored once, on the first non-spontaneous show. From then on, each
 * resize restarts a single-shot timer that stores the size once it has rested, and done stores any
 * pending size before closing.
 */
#include "designer/setup/SetupDialog.h"

#include "desktop/DialogSize.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QTabWidget>

#include <vector>

namespace kv::designer::setup {
namespace {

// How long a size must rest before it is stored: a drag by the frame resizes
// the dialog dozens of times a second, and each store rewrites the settings
// file.
constexpr int kStoreDelayMs = 400;

QMessageBox::Icon iconFor(MessageKind kind) {
    switch (kind) {
        case MessageKind::Error: return QMessageBox::Critical;
        case MessageKind::Warning: return QMessageBox::Warning;
        case MessageKind::Question: return QMessageBox::Question;
        case MessageKind::Information: return QMessageBox::Information;
    }
    // Reached only for a value outside the four kinds handled above.
    return QMessageBox::Warning;
}

}  // namespace

void showMessageBox(QWidget* parent, const kv::MessageError& error) {
    QString title = QGuiApplication::applicationDisplayName();
    // The box is titled with the application's display name, or the parent's title when that is
    // empty.
    if (title.isEmpty() && parent) title = parent->windowTitle();
    QMessageBox box(iconFor(error.kind()), title, QString::fromUtf8(error.what()), QMessageBox::Ok, parent);
    // A message with id 0 gets no "Message n" line.
    if (error.id() != 0) box.setInformativeText(QStringLiteral("Message %1").arg(error.id()));
    box.exec();
}

SetupDialog::SetupDialog(model::DeviceDocument& document, const QString& title, QWidget* parent,
                         desktop::Settings* settings)
    : QDialog(parent), document_(document), sizeName_(title), settings_(settings) {
    // settings_ must point somewhere before restoreSize or storeSize runs, so a dialog given none
    // makes its own, and ownStore_ outlives the Settings that refers to it.
    if (!settings_) {
        ownStore_ = std::make_unique<desktop::SettingsStore>();
        ownSettings_ = std::make_unique<desktop::Settings>(*ownStore_, std::string(desktop::kDesignerProgramKey));
        settings_ = ownSettings_.get();
    }
    setWindowTitle(title);
    setSizeGripEnabled(true);
    storeTimer_.setSingleShot(true);
    storeTimer_.setInterval(kStoreDelayMs);
    connect(&storeTimer_, &QTimer::timeout, this, [this] { storeSize(); });
}

SetupDialog::~SetupDialog() = default;

bool SetupDialog::isController() const { return document_.device().deviceType == model::kDeviceTypeMZA1; }

QDialogButtonBox* SetupDialog::makeButtons() {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &SetupDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SetupDialog::reject);
    return buttons;
}

void SetupDialog::accept() {
    // commit returns false after it has refused a field itself, so the dialog just stays open.
    if (commit()) QDialog::accept();
}

void SetupDialog::done(int result) {
    storeTimer_.stop();
    // Stopping the timer and storing at once keeps a resize made within the last kStoreDelayMs
    // from being lost; a dialog never shown (restored_ false) stores nothing.
    if (restored_) storeSize();
    QDialog::done(result);
}

void SetupDialog::refuse(const kv::MessageError& error, QWidget* field) {
    if (field) {
        // Bring the field's tab to the front first: focus on a hidden page
        // would be lost.
        std::vector<QWidget*> chain;
        // The chain holds the field and each ancestor below the dialog; each tab widget in it is
        // switched to the page in the chain, so nested tabs are all raised.
        for (QWidget* w = field; w && w != this; w = w->parentWidget()) chain.push_back(w);
        for (QWidget* w : chain)
            if (auto* tabs = qobject_cast<QTabWidget*>(w))
                for (QWidget* page : chain)
                    if (int i = tabs->indexOf(page); i >= 0) tabs->setCurrentIndex(i);
    }
    shower_(this, error);
    // After the message, the field gets focus, and a line edit has its whole text selected so it
    // can be retyped.
    if (field) {
        field->setFocus(Qt::OtherFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->selectAll();
    }
}

void SetupDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);  // centres the dialog on its parent first
    // Only the first show requested by the program restores the size, after QDialog has placed the
    // dialog; window-system shows such as un-minimising do not.
    if (!restored_ && !event->spontaneous()) restoreSize();
}

void SetupDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Nothing is stored before the restore, and the size the restore itself set equals
    // storedSize_, so it is not written back.
    if (restored_ && event->size() != storedSize_) storeTimer_.start();
}

void SetupDialog::restoreSize() {
    restored_ = true;
    const QRect g = geometry();
    const desktop::DialogRect designed{g.x(), g.y(), g.width(), g.height()};
    // The restored rectangle may not go below the larger of the minimum size and the minimum size
    // hint.
    const QSize minimum = minimumSize().expandedTo(minimumSizeHint());
    QSize screenSize(g.width(), g.height());
    // Without a screen, the dialog's own size stands in for the screen size.
    if (QScreen* s = screen()) screenSize = s->geometry().size();
    const desktop::DialogRect r =
        desktop::restoreDialogRect(*settings_, sizeName_.toStdString(), designed, minimum.width(), minimum.height(),
                                   screenSize.width(), screenSize.height());
    storedSize_ = QSize(r.width, r.height);
    // The geometry is set only when the settings changed it, so an unchanged dialog keeps the
    // placement QDialog gave it.
    if (r != designed) setGeometry(r.left, r.top, r.width, r.height);
}

void SetupDialog::storeSize() {
    // A size equal to the last stored or restored one is not written again.
    if (size() == storedSize_) return;
    storedSize_ = size();
    desktop::storeDialogSize(*settings_, sizeName_.toStdString(), width(), height());
}

}  // namespace kv::designer::setup
