/*
 * Builds one tab per source; each page keeps a copy of the document's source taken when the dialog
 * opened (SourcePage::shown), and its widgets start from that copy. The name list offers the stock
 * names and also accepts a typed name. commit first converts every page's name and reads its
 * offset, collecting only the sources that differ from their copies. It then writes those to the
 * document in source order. Any refusal is shown at that source's name field, whose tab is brought
 * forward.
 */
#include "designer/setup/SourceSetupDialog.h"

#include "SetupWidgets.h"
#include "designer/setup/SetupTexts.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace kv::designer::setup {
namespace {

constexpr int kOffsetLow = -10;
constexpr int kOffsetHigh = 10;

// Positive offsets get a '+' (3 becomes "+3"); zero and negative offsets are shown as they are
// ("0", "-4").
QString offsetValue(int v) { return v > 0 ? QStringLiteral("+%1").arg(v) : QString::number(v); }

}  // namespace

SourceSetupDialog::SourceSetupDialog(model::DeviceDocument& document, QWidget* parent, desktop::Settings* settings)
    : SetupDialog(document, QStringLiteral("Source Setup"), parent, settings) {
    tabs_ = new QTabWidget;
    tabs_->setObjectName(QStringLiteral("sourceTabs"));
    const bool controller = isController();
    for (int i = 0; i < model::kSourceCount; ++i) {
        SourcePage& page = pages_[std::size_t(i)];
        page.shown = document.sourceSetup(i);
        QWidget* w = buildPage(page);
        w->setObjectName(QStringLiteral("source%1").arg(i + 1));
        tabs_->addTab(w, QString::fromStdString(sourceTabTitle(i, controller)));
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(makeButtons());
}

QWidget* SourceSetupDialog::buildPage(SourcePage& page) {
    auto* w = new QWidget;

    page.name = new QComboBox;
    page.name->setObjectName(QStringLiteral("name"));
    page.name->setEditable(true);
    // A typed name is the source's name, not a new entry of the stock list.
    page.name->setInsertPolicy(QComboBox::NoInsert);
    page.name->setMaxVisibleItems(16);
    for (std::string_view stock : kStockSourceNames) page.name->addItem(QString::fromLatin1(stock));
    // The edit field accepts at most kSourceNameMax characters.
    page.name->lineEdit()->setMaxLength(int(model::kSourceNameMax));
    page.name->setAccessibleName(QStringLiteral("Source Name"));
    const QString shownName = shownText(page.shown.name);
    // Only an exact, case-sensitive match selects a stock entry (for example "DVD 1"); any other
    // name gives index -1.
    const int stock = page.name->findText(shownName, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    page.name->setCurrentIndex(stock);
    // The edit text is set last, so it shows the stored name whether or not a stock entry matched.
    page.name->setEditText(shownName);
    auto* nameLabel = new QLabel(QStringLiteral("Source Name:"));
    nameLabel->setBuddy(page.name);

    auto* grid = new QGridLayout;
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(page.name, 0, 1, 1, 4);
    page.volumeOffset = addSliderRow(grid, 1, QStringLiteral("Volume Offset:"), "volumeOffset", kOffsetLow,
                                     kOffsetHigh, QStringLiteral("-10"), QStringLiteral("+10"), offsetValue);
    // A stored offset outside -10..+10 is shown at the nearest end; for example, a stored -14
    // shows as -10.
    page.volumeOffset->setValue(std::clamp<int>(page.shown.volumeOffset, kOffsetLow, kOffsetHigh));
    grid->setColumnStretch(2, 1);

    auto* layout = new QVBoxLayout(w);
    layout->addLayout(grid);
    layout->addStretch(1);
    return w;
}

bool SourceSetupDialog::commit() {
    // Every source is checked before any is written.
    std::vector<std::pair<int, model::SourceSetup>> changed;
    for (int i = 0; i < model::kSourceCount; ++i) {
        const SourcePage& page = pages_[std::size_t(i)];
        // The comparison is made with the clamped offset the slider was given, so an out-of-range
        // offset left untouched counts as no change: a stored -14 with the slider still at -10
        // writes nothing. If only the name changed, -10 is written.
        const int shownOffset = std::clamp<int>(page.shown.volumeOffset, kOffsetLow, kOffsetHigh);
        try {
            model::SourceSetup e;
            // storedText returns the stored bytes for an untouched name and throws for a character
            // that cannot be stored; that refusal stops OK before any source is written.
            e.name = storedText(page.name->currentText(), page.shown.name, "source name");
            e.volumeOffset = page.volumeOffset->value();
            if (e.name != page.shown.name || e.volumeOffset != shownOffset) changed.emplace_back(i, std::move(e));
        } catch (const kv::MessageError& error) {
            refuse(error, page.name->lineEdit());
            return false;
        }
    }
    // Each collected source is written in turn; a refusal names that source's field and stops
    // there.
    for (auto& [source, setup] : changed) {
        try {
            document().setSourceSetup(source, setup);
        } catch (const kv::MessageError& error) {
            refuse(error, pages_[std::size_t(source)].name->lineEdit());
            return false;
        }
    }
    return true;
}

}  // namespace kv::designer::setup
