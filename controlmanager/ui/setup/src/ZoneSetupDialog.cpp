/*
 * Shows one tab per zone and writes the edited zones back to the device document when OK is
 * pressed. The constructor copies each zone's stored setup into its page's `shown` before
 * buildPage makes the widgets from it. On OK, commit reads every page back through entered and
 * compares it with `shown`, clamped by asShown the same way the sliders clamp it. Only zones that
 * differ are written. All pages are read and checked before the first write, and any MessageError
 * goes to refuse together with that zone's name field.
 */
#include "designer/setup/ZoneSetupDialog.h"

#include "SetupWidgets.h"
#include "designer/setup/SetupTexts.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace kv::designer::setup {
namespace {

QString plainValue(int v) { return QString::number(v); }
// Positive tone values get a plus sign, so 3 reads "+3", while 0 reads "0" and -3 reads "-3".
QString toneValue(int v) { return v > 0 ? QStringLiteral("+%1").arg(v) : QString::number(v); }
// Balance reads as a distance and a side: -4 gives "4 Left", 6 gives "6 Right" and 0 gives
// "Center".
QString balanceValue(int v) {
    if (v == 0) return QStringLiteral("Center");
    return v < 0 ? QStringLiteral("%1 Left").arg(-v) : QStringLiteral("%1 Right").arg(v);
}

// A zone as its page shows it: values clamped to the sliders' ranges, the
// switches 0 or 1.
model::ZoneSettings asShown(model::ZoneSettings s) {
    // These ranges must match the addSliderRow ranges in buildPage. If they differ, commit would
    // see an unedited zone as changed and rewrite it.
    s.defaultVolume = std::clamp(s.defaultVolume, 0, 60);
    s.maximumVolume = std::clamp(s.maximumVolume, 0, 60);
    s.pagingVolume = std::clamp(s.pagingVolume, 0, 60);
    s.bass = std::clamp(s.bass, -8, 8);
    s.treble = std::clamp(s.treble, -8, 8);
    s.balance = std::clamp(s.balance, -10, 10);
    // Any nonzero switch becomes 1. This matches the check boxes, which are checked on `!= 0` in
    // buildPage and read back as 1 or 0 in entered.
    s.partyMode = s.partyMode != 0 ? 1 : 0;
    s.paging = s.paging != 0 ? 1 : 0;
    return s;
}

}  // namespace

ZoneSetupDialog::ZoneSetupDialog(model::DeviceDocument& document, QWidget* parent, desktop::Settings* settings)
    : SetupDialog(document, QStringLiteral("Zone Setup"), parent, settings) {
    tabs_ = new QTabWidget;
    tabs_->setObjectName(QStringLiteral("zoneTabs"));
    // page.shown is filled before buildPage runs, because buildPage reads the name and settings
    // from it.
    for (int z = 0; z < model::kZoneCount; ++z) {
        ZonePage& page = pages_[std::size_t(z)];
        page.shown = document.zoneSetup(z);
        QWidget* w = buildPage(page);
        w->setObjectName(QStringLiteral("zone%1").arg(z + 1));
        tabs_->addTab(w, QString::fromStdString(zoneTabTitle(z)));
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(makeButtons());
}

// The widgets end up owned by the returned page widget through its layouts. Their pointers are
// kept in `page` so that entered and commit can read them later.
QWidget* ZoneSetupDialog::buildPage(ZonePage& page) {
    auto* w = new QWidget;
    const model::ZoneSettings& s = page.shown.settings;

    page.name = new QLineEdit(shownText(page.shown.name));
    page.name->setObjectName(QStringLiteral("name"));
    auto* nameLabel = new QLabel(QStringLiteral("&Name:"));
    // The buddy lets the mnemonic in "&Name:" move focus to the name field.
    nameLabel->setBuddy(page.name);
    auto* nameForm = new QFormLayout;
    nameForm->addRow(nameLabel, page.name);

    page.paging = new QCheckBox(QStringLiteral("Allow pa&ging in this zone"));
    page.paging->setObjectName(QStringLiteral("paging"));
    page.paging->setChecked(s.paging != 0);
    page.partyMode = new QCheckBox(QStringLiteral("Allow &party mode in this zone"));
    page.partyMode->setObjectName(QStringLiteral("partyMode"));
    page.partyMode->setChecked(s.partyMode != 0);

    auto* volumes = new QGroupBox(QStringLiteral("Volume"));
    auto* vg = new QGridLayout(volumes);
    // The last argument turns a slider value into the text shown beside it; the tests read "10
    // Left" from the "balanceValue" label for a balance of -10. The object name is how the tests
    // find each slider on its page.
    page.defaultVolume = addSliderRow(vg, 0, QStringLiteral("Default &Volume:"), "defaultVolume", 0, 60,
                                      QStringLiteral("0"), QStringLiteral("60"), plainValue);
    page.maximumVolume = addSliderRow(vg, 1, QStringLiteral("&Maximum Volume:"), "maximumVolume", 0, 60,
                                      QStringLiteral("0"), QStringLiteral("60"), plainValue);
    page.pagingVolume = addSliderRow(vg, 2, QStringLiteral("P&age Volume:"), "pagingVolume", 0, 60,
                                     QStringLiteral("0"), QStringLiteral("60"), plainValue);
    // Column 2 takes the spare width of the group box.
    vg->setColumnStretch(2, 1);

    auto* tone = new QGroupBox(QStringLiteral("Tone"));
    auto* tg = new QGridLayout(tone);
    page.bass = addSliderRow(tg, 0, QStringLiteral("&Bass:"), "bass", -8, 8, QStringLiteral("-8"),
                             QStringLiteral("+8"), toneValue);
    page.treble = addSliderRow(tg, 1, QStringLiteral("&Treble:"), "treble", -8, 8, QStringLiteral("-8"),
                               QStringLiteral("+8"), toneValue);
    page.balance = addSliderRow(tg, 2, QStringLiteral("Ba&lance:"), "balance", -10, 10, QStringLiteral("L10"),
                                QStringLiteral("R10"), balanceValue);
    tg->setColumnStretch(2, 1);
    // The two grids' first columns line up.
    const int captionWidth = std::max(vg->itemAtPosition(0, 0)->sizeHint().width(),
                                      vg->itemAtPosition(1, 0)->sizeHint().width());
    for (QGridLayout* g : {vg, tg}) g->setColumnMinimumWidth(0, captionWidth);

    // Values are set only after every row exists, and through the same asShown that commit
    // compares against. An unedited page therefore reads back equal to what was shown.
    const model::ZoneSettings shown = asShown(s);
    page.defaultVolume->setValue(shown.defaultVolume);
    page.maximumVolume->setValue(shown.maximumVolume);
    page.pagingVolume->setValue(shown.pagingVolume);
    page.bass->setValue(shown.bass);
    page.treble->setValue(shown.treble);
    page.balance->setValue(shown.balance);

    auto* layout = new QVBoxLayout(w);
    layout->addLayout(nameForm);
    layout->addWidget(page.paging);
    layout->addWidget(page.partyMode);
    layout->addWidget(volumes);
    layout->addWidget(tone);
    // The stretch keeps the groups at the top of a page that is taller than they need.
    layout->addStretch(1);
    return w;
}

// storedText can throw a MessageError for a name that cannot be stored, and "zone name" goes into
// that message; commit catches it. The slider values are already inside their ranges.
model::ZoneSetup ZoneSetupDialog::entered(const ZonePage& page) {
    model::ZoneSetup z;
    z.name = storedText(page.name->text(), page.shown.name, "zone name");
    model::ZoneSettings& s = z.settings;
    s.paging = page.paging->isChecked() ? 1 : 0;
    s.partyMode = page.partyMode->isChecked() ? 1 : 0;
    s.defaultVolume = page.defaultVolume->value();
    s.maximumVolume = page.maximumVolume->value();
    s.pagingVolume = page.pagingVolume->value();
    s.bass = page.bass->value();
    s.treble = page.treble->value();
    s.balance = page.balance->value();
    return z;
}

// Returning false keeps the dialog open; the tests see the refused zone's tab made current and its
// name field focused. Example: a stored bass of 12 shows as 8. If the zone is untouched, entered
// gives 8, asShown of the stored value also gives 8, so nothing is written and 12 survives. If the
// zone is renamed, it is written with bass 8.
bool ZoneSetupDialog::commit() {
    // Every zone is checked before any is written, so a refusal leaves the
    // device as it was.
    std::vector<std::pair<int, model::ZoneSetup>> changed;
    for (int z = 0; z < model::kZoneCount; ++z) {
        const ZonePage& page = pages_[std::size_t(z)];
        try {
            // A zone left as it was shown is not written, so a stored value
            // the sliders cannot show survives; a changed zone is written as
            // the page shows it.
            model::ZoneSetup e = entered(page);
            // The aggregate order is settings first, then name, which is the ZoneSetup layout this
            // comparison relies on.
            if (!(e == model::ZoneSetup{asShown(page.shown.settings), page.shown.name}))
                changed.emplace_back(z, std::move(e));
        } catch (const kv::MessageError& error) {
            refuse(error, page.name);
            return false;
        }
    }
    // Each changed zone gets its own setZoneSetup call, in zone order. The tests see one ZoneSetup
    // change event per written zone.
    for (auto& [zone, setup] : changed) {
        try {
            document().setZoneSetup(zone, setup);
        } catch (const kv::MessageError& error) {
            refuse(error, pages_[std::size_t(zone)].name);
            return false;
        }
    }
    return true;
}

}  // namespace kv::designer::setup
