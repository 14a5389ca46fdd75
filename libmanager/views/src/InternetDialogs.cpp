/*
 * Provides the dialogs of the internet library exchange: a progress window with a spinning busy
 * indicator, a message-of-the-day viewer, a tree browser over the remote index with an import
 * action, a paged editor for export descriptions, and a form for the uploader's contact details.
 * Text read from records passes through shown(), which converts the stored Windows-1252 bytes and
 * turns CR LF into LF, and edited text goes back through stored(). Edit limits are counted in
 * stored bytes so values fit the record fields. The progress dialog never closes itself on cancel;
 * it calls the given cancel function and leaves closing to the exchange.
 */
#include "codewell/views/InternetDialogs.h"

#include "base/Cp1252.h"
#include "codewell/Messages.h"
#include "codewell/internet/InternetMessages.h"
#include "codewell/internet/RichText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace kv::codewell {

using namespace internet;

namespace {

// Stored lengths of the fields (the record's field less its terminating NUL).
constexpr int kModelNumberLength = 39;
constexpr int kCommentsLength = 511;
constexpr int kNameLength = 79;
constexpr int kAddressLength = 339;
constexpr int kPhoneLength = 31;
constexpr int kEmailLength = 255;

// The spinner step cycles through 0 to 11, one dot per step.
constexpr int kSpinnerDots = 12;
constexpr int kSpinnerInterval = 80;  // ms per step: a turn a second

// Looks up a message by id with its arguments substituted and wraps the returned string as a
// QString.
QString tableText(int id, std::vector<MessageArg> args = {}) {
    return QString::fromStdString(codewellText(id, std::move(args)));
}

// A stored Windows-1252 text as shown: CR LF line ends become plain ones.
QString shown(const std::string& stored) {
    QString text = QString::fromStdString(cp1252::toUtf8(stored));
    // The replacement runs after conversion; a lone CR is left as it is.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// Does not touch line ends; LimitedTextEdit::storedText turns LF into CR LF before calling this.
std::string stored(const QString& text) { return cp1252::fromUtf8(text.toStdString()); }

QLineEdit* limitedLine(const char* name, int length, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    // Each character is stored as one byte (or '?'), so a limit in
    // characters is a limit in stored bytes.
    edit->setMaxLength(length);
    return edit;
}

// The browser's small icons, drawn here so that they follow the palette.
// A 16-pixel icon drawn by `draw` on a clear ground, outlined in the
// palette's text colour and filled with `fill`.
template <class Draw>
QIcon smallIcon(const QPalette& palette, const QColor& fill, Draw draw) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    {
        // The painter lives in an inner scope so painting has ended before the pixmap is turned
        // into an icon.
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette.color(QPalette::WindowText), 1));
        p.setBrush(fill);
        draw(p);
    }
    return QIcon(pixmap);
}

QIcon folderIcon(const QPalette& palette) {
    return smallIcon(palette, QColor(0xe8, 0xc0, 0x5a), [](QPainter& p) {
        QPainterPath path;
        // Half-pixel coordinates put the 1-pixel outline on pixel centres so the lines stay sharp.
        path.moveTo(1.5, 3.5);
        path.lineTo(6.5, 3.5);
        path.lineTo(8, 5.5);
        path.lineTo(14.5, 5.5);
        path.lineTo(14.5, 13.5);
        path.lineTo(1.5, 13.5);
        path.closeSubpath();
        p.drawPath(path);
    });
}

QIcon remoteIcon(const QPalette& palette) {
    return smallIcon(palette, QColor(0x5a, 0x64, 0x70), [](QPainter& p) {
        // A 7 by 15 rounded body, then a red button near the top and light keys below, drawn
        // without outline.
        p.drawRoundedRect(QRectF(4.5, 0.5, 7, 15), 2, 2);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xe0, 0x40, 0x30));
        p.drawEllipse(QRectF(6.5, 2, 3, 3));
        p.setBrush(QColor(0xe8, 0xe8, 0xe8));
        // Six keys in three rows of two: x at 6 and 8.5, y at 7, 9.5 and 12, each 1.5 pixels
        // square.
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 2; ++col) p.drawRect(QRectF(6 + col * 2.5, 7 + row * 2.5, 1.5, 1.5));
    });
}

QLabel* valueLabel(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    // Plain text so a stored value is never rendered as markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

// ---- limited multi-line edit ------------------------------------------------------------

LimitedTextEdit::LimitedTextEdit(int limit, QWidget* parent) : QPlainTextEdit(parent), limit_(limit) {
    // Tab moves to the next field instead of inserting a tab character.
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, &LimitedTextEdit::enforceLimit);
}

std::string LimitedTextEdit::storedText() const {
    QString text = toPlainText();
    // CR LF is restored here, so the stored length matches what enforceLimit counts.
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return stored(text);
}

void LimitedTextEdit::setStoredText(const std::string& text) { setPlainText(shown(text)); }

// Walks the text counting stored bytes and cuts from the first character that would pass the limit
// to the end, then beeps. With limit 5, "ab\ncd" counts a=1, b=2, the line end to 4, c=5; d would
// make 6, so the cut is at index 4 and "ab\nc" remains.
void LimitedTextEdit::enforceLimit() {
    // Removing the text below emits textChanged again; the flag stops that nested call from
    // walking the text twice.
    if (enforcing_) return;
    const QString text = toPlainText();
    int length = 0;
    qsizetype cut = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A line end is stored as CR LF; a surrogate pair becomes one byte.
        const int width = text[i] == QLatin1Char('\n') ? 2 : 1;
        if (length + width > limit_) {
            cut = i;
            break;
        }
        length += width;
        // Skips the low half of a surrogate pair so the pair is counted once.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
    }
    if (cut < 0) return;
    enforcing_ = true;
    QTextCursor cursor(document());
    cursor.setPosition(int(cut));
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    enforcing_ = false;
    QApplication::beep();
}

// ---- connection progress ----------------------------------------------------------------

BusySpinner::BusySpinner(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("animation"));
    setAccessibleName(QStringLiteral("Working"));
    timer_->setInterval(kSpinnerInterval);
    connect(timer_, &QTimer::timeout, this, [this] {
        // Each tick advances the solid dot one place, wrapping after the twelfth.
        step_ = (step_ + 1) % kSpinnerDots;
        update();
    });
}

QSize BusySpinner::sizeHint() const { return {32, 32}; }

bool BusySpinner::spinning() const { return timer_->isActive(); }

// The timer runs only while the spinner is visible; hideEvent stops it.
void BusySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_->start();
}

void BusySpinner::hideEvent(QHideEvent* event) {
    timer_->stop();
    QWidget::hideEvent(event);
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // For a 32-pixel square the dot radius is 4 and the ring radius 12, so the outer dot edges
    // reach 16, the half side.
    const qreal side = std::min(width(), height());
    const qreal dot = side / 8;
    const qreal radius = side / 2 - dot;
    p.translate(width() / 2.0, height() / 2.0);
    QColor colour = palette().color(QPalette::Highlight);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < kSpinnerDots; ++i) {
        // The dot at the current step is solid, the ones behind it fade.
        const int behind = (step_ - i + kSpinnerDots) % kSpinnerDots;
        colour.setAlphaF(float(1.0 - 0.8 * behind / (kSpinnerDots - 1)));
        p.setBrush(colour);
        // Dot 0 sits at the top; since the y axis points down, rising angles run clockwise.
        const qreal angle = 2 * std::numbers::pi * i / kSpinnerDots - std::numbers::pi / 2;
        p.drawEllipse(QPointF(radius * std::cos(angle), radius * std::sin(angle)), dot, dot);
    }
}

// The window flags request a title bar without the usual close and minimise buttons.
ConnectionProgressDialog::ConnectionProgressDialog(std::function<void()> cancel, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), cancel_(std::move(cancel)),
      status_(new QLabel(this)), spinner_(new BusySpinner(this)) {
    setObjectName(QStringLiteral("ConnectionProgress"));
    setWindowTitle(tableText(kTitleConnectionProgress));
    // Modal for the whole program while it is up, without a loop of its own:
    // the exchange drives it.
    setWindowModality(Qt::ApplicationModal);
    status_->setObjectName(QStringLiteral("status"));
    status_->setTextFormat(Qt::PlainText);
    status_->setMinimumWidth(280);
    status_->setWordWrap(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(14);
    layout->addWidget(spinner_);
    layout->addWidget(status_, 1);
    // The accessible name is the window title.
    setAccessibleName(windowTitle());
}

void ConnectionProgressDialog::setStatus(const QString& text) { status_->setText(text); }

QString ConnectionProgressDialog::status() const { return status_->text(); }

void ConnectionProgressDialog::centreOn(QWidget* window) {
    // adjustSize comes first so width and height are final before centring; with no window the
    // dialog keeps its position.
    adjustSize();
    if (!window) return;
    // Centres on the outer frame of the given widget's top-level window.
    const QRect frame = window->window()->frameGeometry();
    move(frame.center() - QPoint(width() / 2, height() / 2));
}

// Escape calls cancel instead of closing; the dialog stays up until the exchange closes it.
void ConnectionProgressDialog::reject() {
    if (cancel_) cancel_();
}

void ConnectionProgressDialog::closeEvent(QCloseEvent* event) {
    // Closing from the window manager is a cancel too; the exchange closes
    // the window once it has stopped.
    event->ignore();
    if (cancel_) cancel_();
}

// ---- message of the day -----------------------------------------------------------------

MessageOfTheDayDialog::MessageOfTheDayDialog(const std::string& richText, ProtocolCheck check, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("MessageOfTheDay"));
    setWindowTitle(tableText(kTitleMessageOfTheDay));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QTextBrowser(this);
    text->setObjectName(QStringLiteral("text"));
    // Clicked links do not replace the shown message.
    text->setOpenLinks(false);
    text->setHtml(QString::fromStdString(richTextToHtml(richText)));
    text->setAccessibleName(windowTitle());
    layout->addWidget(text);
    // Under MustUpdate the button reads Close, otherwise Open Library; either way it accepts the
    // dialog.
    auto* button =
        new QPushButton(tableText(check == ProtocolCheck::MustUpdate ? kButtonClose : kButtonOpenLibrary), this);
    button->setObjectName(QStringLiteral("button"));
    button->setDefault(true);
    connect(button, &QPushButton::clicked, this, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(button);
    row->addStretch();
    layout->addLayout(row);
    resize(560, 420);
}

// opened is emitted on the first show only; later shows return early.
void MessageOfTheDayDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (opened_) return;
    opened_ = true;
    Q_EMIT opened();
}

// ---- library browser ----------------------------------------------------------------------

namespace {
// Holds the manufacturer, type and remote indices of a leaf; folder items carry no such data.
constexpr int kPositionRole = Qt::UserRole;
}

InternetLibraryDialog::InternetLibraryDialog(const InternetIndex& index, ImportEntry import, QWidget* parent)
    : QDialog(parent), index_(index), import_(std::move(import)), tree_(new QTreeWidget(this)),
      fileSize_(valueLabel("fileSize", this)), dateUploaded_(valueLabel("dateUploaded", this)),
      equipmentModel_(valueLabel("equipmentModel", this)), remoteModel_(valueLabel("remoteModel", this)),
      uploader_(valueLabel("uploader", this)), comments_(new QPlainTextEdit(this)),
      importButton_(new QPushButton(tableText(kButtonImport), this)) {
    setObjectName(QStringLiteral("InternetLibrary"));
    setWindowTitle(tableText(kTitleInternetLibrary));

    tree_->setObjectName(QStringLiteral("tree"));
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setAccessibleName(windowTitle());
    tree_->setIconSize(QSize(16, 16));
    fill();
    connect(tree_, &QTreeWidget::itemSelectionChanged, this, &InternetLibraryDialog::showSelection);

    uploader_->setWordWrap(true);
    uploader_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    comments_->setObjectName(QStringLiteral("comments"));
    comments_->setReadOnly(true);
    comments_->setMinimumHeight(90);

    auto* details = new QGridLayout;
    int row = 0;
    // Each row puts the caption beside its value, makes it the value's buddy and accessible name,
    // and moves to the next grid row.
    auto addRow = [&](int caption, QLabel* value) {
        auto* label = new QLabel(tableText(caption), this);
        label->setBuddy(value);
        value->setAccessibleName(label->text());
        details->addWidget(label, row, 0);
        details->addWidget(value, row++, 1);
    };
    addRow(kLabelFileSize, fileSize_);
    addRow(kLabelDateUploaded, dateUploaded_);
    addRow(kLabelEquipmentModel, equipmentModel_);
    addRow(kLabelRemoteModel, remoteModel_);
    uploader_->setAccessibleName(QStringLiteral("Uploaded by"));
    // The uploader line spans both columns and has no caption.
    details->addWidget(uploader_, row++, 0, 1, 2);
    auto* commentsLabel = new QLabel(tableText(kLabelComments), this);
    commentsLabel->setBuddy(comments_);
    comments_->setAccessibleName(commentsLabel->text());
    details->addWidget(commentsLabel, row++, 0, 1, 2);
    details->addWidget(comments_, row++, 0, 1, 2);
    details->setColumnStretch(1, 1);
    // row - 1 is the comments row, so the comments box takes the spare height.
    details->setRowStretch(row - 1, 1);

    importButton_->setObjectName(QStringLiteral("import"));
    importButton_->setEnabled(false);
    connect(importButton_, &QPushButton::clicked, this, [this] {
        // Imports only when a leaf is selected and an import callback was given.
        if (const IndexEntry* entry = selectedEntry(); entry && import_) import_(*entry);
    });
    auto* close = new QPushButton(tableText(kButtonClose), this);
    close->setObjectName(QStringLiteral("close"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(importButton_);
    buttons->addWidget(close);

    auto* right = new QVBoxLayout;
    right->addLayout(details, 1);
    right->addLayout(buttons);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(tree_, 1);
    layout->addLayout(right, 1);
    resize(720, 420);
    // Sets the initial state: with nothing selected the details are empty and Import stays
    // disabled.
    showSelection();
}

void InternetLibraryDialog::fill() {
    const QIcon folder = folderIcon(palette());
    const QIcon remote = remoteIcon(palette());
    const auto& manufacturers = index_.manufacturers();
    // The index keeps every level sorted; the tree shows it in that order.
    for (std::size_t m = 0; m < manufacturers.size(); ++m) {
        // Items are added in index order, so a tree position equals the index position;
        // selectRemote relies on this.
        auto* mItem = new QTreeWidgetItem(tree_, {shown(manufacturers[m].name)});
        mItem->setIcon(0, folder);
        for (std::size_t t = 0; t < manufacturers[m].types.size(); ++t) {
            const IndexType& type = manufacturers[m].types[t];
            auto* tItem = new QTreeWidgetItem(mItem, {shown(type.name)});
            tItem->setIcon(0, folder);
            for (std::size_t r = 0; r < type.remotes.size(); ++r) {
                auto* leaf = new QTreeWidgetItem(tItem, {shown(type.remotes[r].model)});
                leaf->setIcon(0, remote);
                // For the third remote of the first type of the second manufacturer this stores
                // {1, 0, 2}.
                leaf->setData(0, kPositionRole, QVariantList{qulonglong(m), qulonglong(t), qulonglong(r)});
            }
        }
    }
}

const IndexEntry* InternetLibraryDialog::selectedEntry() const {
    const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
    if (selected.isEmpty()) return nullptr;
    const QVariantList pos = selected.front()->data(0, kPositionRole).toList();
    // A folder item has no position data, so its list is empty and nothing is returned.
    if (pos.size() != 3) return nullptr;
    return index_.entry({std::size_t(pos[0].toULongLong()), std::size_t(pos[1].toULongLong()),
                         std::size_t(pos[2].toULongLong())});
}

// Finds the first remote whose manufacturer, type and model match without regard to case, expands
// its parents, makes it current and scrolls to it. Returns false and leaves the tree as it is when
// nothing matches.
bool InternetLibraryDialog::selectRemote(const std::string& manufacturer, const std::string& type,
                                         const std::string& model) {
    const auto& ms = index_.manufacturers();
    for (std::size_t m = 0; m < ms.size(); ++m) {
        if (!cp1252::equalNoCase(ms[m].name, manufacturer)) continue;
        for (std::size_t t = 0; t < ms[m].types.size(); ++t) {
            if (!cp1252::equalNoCase(ms[m].types[t].name, type)) continue;
            const auto& remotes = ms[m].types[t].remotes;
            for (std::size_t r = 0; r < remotes.size(); ++r) {
                if (!cp1252::equalNoCase(remotes[r].model, model)) continue;
                QTreeWidgetItem* mItem = tree_->topLevelItem(int(m));
                QTreeWidgetItem* tItem = mItem->child(int(t));
                mItem->setExpanded(true);
                tItem->setExpanded(true);
                QTreeWidgetItem* leaf = tItem->child(int(r));
                // In single selection, making the leaf current selects it, and the selection
                // signal refreshes the details.
                tree_->setCurrentItem(leaf);
                tree_->scrollToItem(leaf);
                return true;
            }
        }
    }
    return false;
}

void InternetLibraryDialog::showSelection() {
    const IndexEntry* entry = selectedEntry();
    importButton_->setEnabled(entry != nullptr);
    if (!entry) {
        // Nothing or a folder selected: every detail is blanked.
        for (QLabel* label : {fileSize_, dateUploaded_, equipmentModel_, remoteModel_, uploader_}) label->clear();
        comments_->clear();
        return;
    }
    // The size text is passed as the argument of the size message.
    fileSize_->setText(tableText(kLabelFileSizeValue, {cp1252::toUtf8(entry->sizeKb)}));
    dateUploaded_->setText(shown(entry->dateUploaded));
    equipmentModel_->setText(shown(entry->equipmentModel));
    remoteModel_->setText(shown(entry->remoteModel));
    uploader_->setText(shown(entry->uploader));
    comments_->setPlainText(shown(entry->comments));
}

// ---- export description pages ---------------------------------------------------------------

ExportDescriptionDialog::ExportDescriptionDialog(std::vector<RemoteDescription> descriptions, QWidget* parent)
    : QDialog(parent), descriptions_(std::move(descriptions)), title_(new QLabel(this)),
      equipment_(limitedLine("equipmentModel", kModelNumberLength, this)),
      remote_(limitedLine("remoteModel", kModelNumberLength, this)),
      comments_(new LimitedTextEdit(kCommentsLength, this)) {
    setObjectName(QStringLiteral("ExportDescription"));
    setWindowTitle(tableText(kTitleExportToInternet));
    title_->setObjectName(QStringLiteral("title"));
    title_->setTextFormat(Qt::PlainText);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    comments_->setObjectName(QStringLiteral("comments"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title_);
    auto addField = [&](int caption, QWidget* field) {
        auto* label = new QLabel(tableText(caption), this);
        label->setBuddy(field);
        field->setAccessibleName(label->text());
        layout->addWidget(label);
        layout->addWidget(field);
    };
    addField(kLabelEquipmentNumber, equipment_);
    addField(kLabelRemoteNumber, remote_);
    addField(kLabelRemoteComments, comments_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Connected to the class's own accept, so OK advances through the pages rather than closing at
    // once.
    connect(buttons, &QDialogButtonBox::accepted, this, &ExportDescriptionDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(480, 360);
    // Shows the first description.
    showPage();
}

void ExportDescriptionDialog::showPage() {
    // With no descriptions there is no page to show and the fields keep their starting text.
    if (page_ >= pageCount()) return;
    const RemoteDescription& d = descriptions_[std::size_t(page_)];
    title_->setText(shown(d.title));
    equipment_->setText(shown(d.equipmentModel));
    remote_->setText(shown(d.remoteModel));
    comments_->setStoredText(d.comments);
    // Each page starts with focus on the equipment field.
    equipment_->setFocus();
}

// Saves the current page's edits, then moves to the next page; only OK on the last page accepts
// the dialog. With three descriptions, OK on pages 0 and 1 advances, and on page 2, since 3 >= 3,
// the dialog is accepted. A cancel keeps the edits already saved into earlier pages.
void ExportDescriptionDialog::accept() {
    if (page_ < pageCount()) {
        RemoteDescription& d = descriptions_[std::size_t(page_)];
        d.equipmentModel = stored(equipment_->text());
        d.remoteModel = stored(remote_->text());
        d.comments = comments_->storedText();
    }
    if (page_ + 1 >= pageCount()) {
        QDialog::accept();
        return;
    }
    ++page_;
    showPage();
}

// ---- user information ----------------------------------------------------------------------

UserInfoDialog::UserInfoDialog(const UserInfo& info, QWidget* parent)
    : QDialog(parent), name_(limitedLine("name", kNameLength, this)),
      company_(limitedLine("company", kNameLength, this)), address_(new LimitedTextEdit(kAddressLength, this)),
      phone_(limitedLine("phone", kPhoneLength, this)), fax_(limitedLine("fax", kPhoneLength, this)),
      email_(limitedLine("email", kEmailLength, this)), show_(new QListWidget(this)) {
    setObjectName(QStringLiteral("UserInfo"));
    // Shares its title with the export description dialog.
    setWindowTitle(tableText(kTitleExportToInternet));
    address_->setObjectName(QStringLiteral("address"));
    // Room for four lines of text plus 12 pixels of frame and margin.
    address_->setFixedHeight(address_->fontMetrics().lineSpacing() * 4 + 12);
    show_->setObjectName(QStringLiteral("showPreference"));
    show_->setSelectionMode(QAbstractItemView::SingleSelection);
    const int prefs[] = {kShowPrefNone, kShowPrefNameCompany, kShowPrefAll};
    for (int i = 0; i < 3; ++i) {
        auto* item = new QListWidgetItem(tableText(prefs[i]), show_);
        item->setData(Qt::UserRole, i + 1);  // kShowNone, kShowNameCompany, kShowAll
    }
    // Sized to show the three choices exactly, with no scrolling.
    show_->setFixedHeight(show_->sizeHintForRow(0) * 3 + 2 * show_->frameWidth() + 4);

    name_->setText(shown(info.name));
    company_->setText(shown(info.company));
    address_->setStoredText(info.address);
    phone_->setText(shown(info.phone));
    fax_->setText(shown(info.fax));
    email_->setText(shown(info.email));
    // An unset (or unknown) preference selects nothing.
    if (info.showPreference >= kShowNone && info.showPreference <= kShowAll)
        show_->setCurrentRow(int(info.showPreference) - 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tableText(kLabelOptional), this));
    auto* form = new QFormLayout;
    auto addField = [&](const char* caption, QWidget* field) {
        auto* label = new QLabel(QString::fromLatin1(caption), this);
        label->setBuddy(field);
        // The accessible name drops the mnemonic marker.
        field->setAccessibleName(label->text().remove(QLatin1Char('&')));
        form->addRow(label, field);
    };
    addField("&Name:", name_);
    addField("&Company:", company_);
    addField("&Address:", address_);
    addField("&Phone:", phone_);
    addField("&Fax:", fax_);
    addField("&E-Mail:", email_);
    addField("&Show with my remotes:", show_);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Fixed starting width with the layout's natural height.
    resize(440, sizeHint().height());
}

UserInfo UserInfoDialog::info() const {
    UserInfo u;
    u.name = stored(name_->text());
    u.company = stored(company_->text());
    u.address = address_->storedText();
    u.phone = stored(phone_->text());
    u.fax = stored(fax_->text());
    u.email = stored(email_->text());
    const QList<QListWidgetItem*> selected = show_->selectedItems();
    // With no row selected the preference is left unset; otherwise the item's stored value is
    // used.
    u.showPreference = selected.isEmpty() ? kShowUnset : std::uint32_t(selected.front()->data(Qt::UserRole).toInt());
    return u;
}

}  // namespace kv::codewell
