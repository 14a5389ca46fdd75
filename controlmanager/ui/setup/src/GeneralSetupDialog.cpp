/*
 * Builds the "General Setup" dialog from a copy of the document's general setup taken at
 * construction (shown_). The dialog shows the front-panel IR zone (on a controller only), the
 * page-trigger option and the unit ID. On OK, commit turns the widgets back into a setup through
 * enteredSetup and hands it to the document. enteredSetup starts from shown_, so a stored value
 * that a list cannot show is kept when that list has no selection. A MessageError from the
 * document is shown through refuse and keeps the dialog open.
 */
#include "designer/setup/GeneralSetupDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kv::designer::setup {
namespace {

// The list offers stored IDs 0 to 3, shown one higher; list index and stored ID are the same
// number.
constexpr int kUnitIdChoices = 4;  // "1" ... "4"
// Stored IDs from kUnitIdChoices up to this have no list entry but are still kept; for example, a
// stored 6 shows as the placeholder "7" and survives OK unchanged.
constexpr int kUnitIdMax = 9;      // what the device accepts

}  // namespace

GeneralSetupDialog::GeneralSetupDialog(model::DeviceDocument& document, QWidget* parent, desktop::Settings* settings)
    : SetupDialog(document, QStringLiteral("General Setup"), parent, settings), shown_(document.generalSetup()) {
    frontPanel_ = new QComboBox;
    frontPanel_->setObjectName(QStringLiteral("frontPanelIrZone"));
    frontPanel_->addItem(QStringLiteral("<none>"));
    for (int z = 1; z <= model::kZoneCount; ++z) frontPanel_->addItem(QStringLiteral("Zone %1").arg(z));
    const int zone = shown_.frontPanelIrZone;
    frontPanel_->setCurrentIndex(zone >= -1 && zone < model::kZoneCount ? zone + 1 : -1);
    frontPanelLabel_ = new QLabel(QStringLiteral("Front panel IR receiver controls:"));
    frontPanelLabel_->setBuddy(frontPanel_);
    frontPanel_->setAccessibleName(QStringLiteral("Front panel IR receiver controls"));

    paging_ = new QCheckBox(QStringLiteral("Allow Page Trigger Input to cause Page Mode"));
    paging_->setObjectName(QStringLiteral("paging"));
    paging_->setChecked(shown_.paging);

    unitId_ = new QComboBox;
    unitId_->setObjectName(QStringLiteral("unitId"));
    for (int id = 1; id <= kUnitIdChoices; ++id) unitId_->addItem(QString::number(id));
    if (shown_.unitId >= 0 && shown_.unitId < kUnitIdChoices) {
        unitId_->setCurrentIndex(shown_.unitId);
    } else {
        unitId_->setCurrentIndex(-1);
        // An ID beyond the list but still storable is shown only as placeholder text, one higher
        // than stored; an ID outside 0..kUnitIdMax shows nothing.
        if (shown_.unitId >= 0 && shown_.unitId <= kUnitIdMax)
            unitId_->setPlaceholderText(QString::number(shown_.unitId + 1));
    }
    auto* unitLabel = new QLabel(QStringLiteral("Unit ID:"));
    unitLabel->setBuddy(unitId_);
    unitId_->setAccessibleName(QStringLiteral("Unit ID"));

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form->addRow(frontPanelLabel_, frontPanel_);
    form->addRow(paging_);
    form->addRow(unitLabel, unitId_);

    // The front panel exists on the controller only.
    const bool controller = isController();
    frontPanelLabel_->setVisible(controller);
    frontPanel_->setVisible(controller);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch(1);
    layout->addWidget(makeButtons());
}

model::GeneralSetup GeneralSetupDialog::enteredSetup() const {
    model::GeneralSetup g = shown_;
    const int zoneIndex = frontPanel_->currentIndex();
    if (zoneIndex >= 0)
        g.frontPanelIrZone = zoneIndex - 1;
    else if (g.frontPanelIrZone < -1 || g.frontPanelIrZone >= model::kZoneCount)
        g.frontPanelIrZone = -1;
    g.paging = paging_->isChecked();
    const int idIndex = unitId_->currentIndex();
    // As with the zone, an unselected ID is kept only while 0..kUnitIdMax; a negative or larger
    // stored ID becomes 0, shown as "1".
    if (idIndex >= 0)
        g.unitId = idIndex;
    else if (g.unitId < 0 || g.unitId > kUnitIdMax)
        g.unitId = 0;
    return g;
}

bool GeneralSetupDialog::commit() {
    const model::GeneralSetup entered = enteredSetup();
    try {
        document().setGeneralSetup(entered);  // the document ignores an unchanged setup
    } catch (const kv::MessageError& e) {
        // No field is focused, since the whole setup is refused rather than one control.
        refuse(e, nullptr);
        return false;
    }
    return true;
}

}  // namespace kv::designer::setup
