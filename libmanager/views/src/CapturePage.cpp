/*
 * Builds the Capture page: three toggle buttons, three centred text lines, and one shared spot for
 * the signal indicator and the transfer progress bar. The capture logic itself lives in a
 * LearningController that the page owns and that works on the code list's model. A button click
 * calls the controller, and refresh() then copies every piece of controller state back onto the
 * widgets. The controller reaches back through signals: changed refreshes the page, row requests
 * select in the code list, and messages reach showMessage_ through the event loop. The page
 * follows the document's current remote through its subscription and drops that subscription
 * before destroying the controller.
 */
#include "codewell/views/CapturePage.h"

#include "codewell/views/CodeListView.h"
#include "codewell/views/SignalIndicator.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::codewell {

namespace {

using Sound = LearningController::Sound;

// Builds the key from the current remote's manufacturer, type and model. It is empty when the
// document has no current remote.
std::optional<ircode::RemoteKey> currentKey(const ircode::LibraryDocument& doc) {
    const auto& remote = doc.current();
    if (!remote) return std::nullopt;
    return ircode::RemoteKey{remote->manufacturer, remote->type, remote->model};
}

// A checkable push button with a tool tip. StrongFocus lets it take focus both by Tab and by
// click.
QPushButton* toggle(const QString& text, const QString& tip, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setCheckable(true);
    b->setToolTip(tip);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

// A centred label with plain text format, so text from the controller is never read as rich text.
QLabel* line(const QString& name, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignCenter);
    l->setTextFormat(Qt::PlainText);
    return l;
}

}  // namespace

CapturePage::CapturePage(ircode::LibraryDocument& doc, CodeListView& list, CaptureFactory factory, QWidget* parent)
    : QWidget(parent), doc_(doc), list_(list) {
    setObjectName(QStringLiteral("CapturePage"));
    // Held in showMessage_; the message connection calls it only while it is set. The default
    // beeps and opens a modal box.
    showMessage_ = [this](Sound kind, const QString& text) { showDefaultMessage(kind, text); };

    enable_ = toggle(QStringLiteral("Enable Capture"),
                     QStringLiteral("Connect to the capture unit, or let it go"), this);
    enable_->setObjectName(QStringLiteral("EnableCapture"));
    align_ = toggle(QStringLiteral("Align"),
                    QStringLiteral("Measure the carrier of the source remote: hold one of its buttons"), this);
    align_->setObjectName(QStringLiteral("Align"));
    learn_ = toggle(QStringLiteral("Learn"), QStringLiteral("Learn the codes of the source remote"), this);
    learn_->setObjectName(QStringLiteral("Learn"));

    status_ = line(QStringLiteral("StatusLine"), this);
    status_->setAccessibleName(QStringLiteral("Status"));
    main_ = line(QStringLiteral("MainLine"), this);
    main_->setAccessibleName(QStringLiteral("Function or frequency"));
    QFont mainFont = main_->font();
    // A list of families: the first one installed is used.
    mainFont.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("Helvetica")});
    mainFont.setPointSize(12);
    mainFont.setBold(true);
    main_->setFont(mainFont);
    third_ = line(QStringLiteral("ThirdLine"), this);
    third_->setAccessibleName(QStringLiteral("Prompt"));

    indicator_ = new SignalIndicator(this);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("TransferProgress"));
    progress_->setAccessibleName(QStringLiteral("Transfer progress"));
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    progress_->setFixedWidth(120);
    // One place for both; it keeps its size when neither shows, so the
    // texts do not jump as the unit connects and goes.
    for (QWidget* w : {static_cast<QWidget*>(indicator_), static_cast<QWidget*>(progress_)}) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
    }

    auto* modes = new QHBoxLayout;
    modes->setSpacing(4);
    modes->addWidget(align_);
    modes->addWidget(learn_);
    // The buttons, the texts and the indicator stand side by side in the
    // middle of the page, however tall the view makes it.
    auto* buttons = new QVBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(enable_);
    buttons->addLayout(modes);
    buttons->addStretch(1);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addStretch(1);
    texts->addWidget(status_);
    texts->addWidget(main_);
    texts->addWidget(third_);
    texts->addStretch(1);

    auto* place = new QGridLayout;
    place->addWidget(indicator_, 0, 0, Qt::AlignCenter);
    place->addWidget(progress_, 0, 0, Qt::AlignCenter);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(12);
    layout->addLayout(buttons);
    // Stretch factor 1: the text column takes all spare width, while the buttons and the indicator
    // keep their hinted sizes.
    layout->addLayout(texts, 1);
    layout->addLayout(place);

    // The controller learns into the list's own model, so its rows are the rows the list shows.
    // The factory is moved in, and the page keeps none of it.
    controller_ = std::make_unique<LearningController>(list_.listModel(), std::move(factory));
    LearningController& c = *controller_;
    connect(&c, &LearningController::changed, this, &CapturePage::refresh);
    connect(&c, &LearningController::connectionTextChanged, this, &CapturePage::connectionTextChanged);
    connect(&c, &LearningController::selectRowRequested, this, [this](int row) { list_.selectRow(row); });
    connect(&c, &LearningController::sound, this, &CapturePage::play);
    // Queued: the message box opens from the event loop after the controller's current call has
    // returned, not in the middle of it.
    connect(
        &c, &LearningController::message, this,
        [this](Sound kind, const QString& text) {
            if (showMessage_) showMessage_(kind, text);
        },
        Qt::QueuedConnection);

    // Every button handler ends with refresh(), so each checked state comes from the controller
    // and not from Qt's own toggling on click.
    connect(enable_, &QPushButton::clicked, this, [this](bool on) {
        controller_->setEnableCapture(on);
        refresh();  // a refused change puts the box back
    });
    connect(align_, &QPushButton::clicked, this, [this] {
        controller_->align();
        refresh();
    });
    connect(learn_, &QPushButton::clicked, this, [this] {
        controller_->learn();
        refresh();
    });
    // The signal's argument is ignored, and the row is read back from the list.
    connect(&list_, &CodeListView::currentFunctionChanged, this,
            [this] { controller_->setSelectedRow(list_.currentRow()); });

    // The list is loaded with the document's remote before the page hears of
    // a change: it subscribed first.
    subscription_ = doc_.subscribe([this](const ircode::LibraryChangeEvent& e) { documentChanged(e); });
    // No change event has arrived yet, so the starting state is pushed by hand: first the list's
    // current row, then the current remote if there is one.
    controller_->setSelectedRow(list_.currentRow());
    if (const auto key = currentKey(doc_)) controller_->setCurrentRemote(key);
    refresh();
}

CapturePage::~CapturePage() {
    // Unsubscribing first means no document event can reach a controller that is about to be
    // destroyed.
    doc_.unsubscribe(subscription_);
    // Closes the unit and releases the component; the list is free again.
    controller_.reset();
}

// Only loading and clearing a remote matter to the controller. For RemoteLoaded the key is read
// from the document, not from the event.
void CapturePage::documentChanged(const ircode::LibraryChangeEvent& event) {
    using ircode::LibraryChange;
    switch (event.kind) {
    case LibraryChange::RemoteLoaded: controller_->setCurrentRemote(currentKey(doc_)); break;
    case LibraryChange::RemoteCleared: controller_->setCurrentRemote(std::nullopt); break;
    default: break;
    }
}

// Only reads the controller. setChecked does not emit clicked, so a refresh never feeds back into
// the button handlers.
void CapturePage::refresh() {
    const LearningController& c = *controller_;
    enable_->setEnabled(c.enableCaptureEnabled());
    enable_->setChecked(c.enableCaptureChecked());
    align_->setVisible(c.alignVisible());
    learn_->setVisible(c.learnVisible());
    align_->setChecked(c.alignChecked());
    learn_->setChecked(c.learnChecked());
    status_->setText(c.statusLine());
    main_->setText(c.mainLine());
    third_->setText(c.thirdLine());
    indicator_->setVisible(c.indicatorVisible());
    indicator_->setOn(c.indicatorOn());
    progress_->setVisible(c.progressVisible());
    progress_->setValue(c.progress());
}

void CapturePage::play(Sound) {
    // The desktop has one alert sound for the information, error and warning sounds.
    QApplication::beep();
}

// A kind outside the three cases below gets the beep but no box.
void CapturePage::showDefaultMessage(Sound kind, const QString& text) {
    play(kind);
    const QString title = QApplication::applicationDisplayName();
    switch (kind) {
    case Sound::Information: QMessageBox::information(this, title, text); break;
    case Sound::Error: QMessageBox::critical(this, title, text); break;
    case Sound::Exclamation: QMessageBox::warning(this, title, text); break;
    }
}

}  // namespace kv::codewell
