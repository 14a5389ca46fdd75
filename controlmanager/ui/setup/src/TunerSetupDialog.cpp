/*
 * Builds the tuner dialog from a copy of the document's tuner setup taken at construction
 * (shown_): the region buttons, twelve preset boxes in a three-column grid, and auto-mute. Each
 * preset remembers the frequency text it was first shown. Its unit buttons follow the typed text
 * through showUnitOf, and clicking a unit rewrites the text through convertTo. commit starts from
 * shown_, converts the names and only the frequencies whose text changed, and refuses the first
 * bad field itself. Otherwise it passes the whole setup to the document and maps a preset refusal
 * back to that preset's frequency field.
 */
#include "designer/setup/TunerSetupDialog.h"

#include "SetupWidgets.h"
#include "model/DeviceMessages.h"
#include "model/Tuner.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cstdlib>

namespace kv::designer::setup {
namespace {

// Preset index i goes to row i / 3 and column i % 3, so index 4 ("Preset 5") sits at row 1, column
// 1, and the twelve presets fill four rows.
constexpr int kPresetColumns = 3;

QString frequencyText(std::uint16_t word) {
    if (!model::presetIsSet(word)) return {};
    // The FM value is divided by 100 and shown with two decimals (10110 gives "101.10"); an AM
    // value is shown as a whole number (1010 gives "1010").
    if (model::presetIsFm(word)) return QString::asprintf("%.2f", model::presetValue(word) / 100.0);
    return QString::number(model::presetValue(word));
}

// A decimal point alone decides the band: "101" is AM and "101.0" is FM.
bool typedAsFm(const QString& text) { return text.contains(QLatin1Char('.')); }

kv::MessageError presetRefusal(const model::PresetEntry& entry) {
    // The table is built once, on the first refusal, and supplies the kind for the entry's message
    // id.
    static const StringTable table({model::deviceMessageTexts()});
    Message m(entry.messageId);
    m.kind = table.kind(entry.messageId);
    return kv::MessageError(std::move(m), entry.message);
}

}  // namespace

TunerSetupDialog::TunerSetupDialog(model::DeviceDocument& document, QWidget* parent, desktop::Settings* settings)
    : SetupDialog(document, QStringLiteral("Tuner Setup"), parent, settings), shown_(document.tunerSetup()) {
    northAmerica_ = new QRadioButton(QStringLiteral("North &America"));
    northAmerica_->setObjectName(QStringLiteral("northAmerica"));
    other_ = new QRadioButton(QStringLiteral("&Other"));
    other_->setObjectName(QStringLiteral("other"));
    (shown_.europe ? other_ : northAmerica_)->setChecked(true);
    auto* modeLabel = new QLabel(QStringLiteral("Tuner &Mode:"));
    // The mnemonic of "Tuner &Mode:" moves focus to whichever region button starts checked.
    modeLabel->setBuddy(shown_.europe ? other_ : northAmerica_);
    auto* mode = new QHBoxLayout;
    mode->addWidget(modeLabel);
    mode->addSpacing(8);
    mode->addWidget(northAmerica_);
    mode->addWidget(other_);
    mode->addStretch(1);

    auto* grid = new QGridLayout;
    for (int i = 0; i < model::kPresetCount; ++i)
        grid->addWidget(buildPreset(i), i / kPresetColumns, i % kPresetColumns);

    autoMute_ = new QCheckBox(QStringLiteral("Enable Tuner Auto-Mute"));
    autoMute_->setObjectName(QStringLiteral("autoMute"));
    autoMute_->setChecked(shown_.autoMute);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(mode);
    layout->addLayout(grid);
    layout->addWidget(autoMute_);
    layout->addStretch(1);
    layout->addWidget(makeButtons());
}

QGroupBox* TunerSetupDialog::buildPreset(int index) {
    PresetGroup& p = presets_[std::size_t(index)];
    auto* box = new QGroupBox(QStringLiteral("Preset %1").arg(index + 1));
    box->setObjectName(QStringLiteral("preset%1").arg(index + 1));

    p.name = new QLineEdit(shownText(shown_.presetNames[std::size_t(index)]));
    p.name->setObjectName(QStringLiteral("name"));
    p.name->setMaxLength(int(model::kPresetNameMax));
    p.name->setAccessibleName(QStringLiteral("Preset %1 Name").arg(index + 1));
    // Kept so that commit can tell an untouched frequency and keep its stored word.
    p.shownFrequency = frequencyText(shown_.presetWords[std::size_t(index)]);
    p.frequency = new QLineEdit(p.shownFrequency);
    p.frequency->setObjectName(QStringLiteral("frequency"));
    p.frequency->setAccessibleName(QStringLiteral("Preset %1 Frequency").arg(index + 1));
    p.frequency->setMaximumWidth(p.frequency->fontMetrics().horizontalAdvance(QStringLiteral("0000.000")) + 16);
    p.am = new QRadioButton(QStringLiteral("kHz AM"));
    p.am->setObjectName(QStringLiteral("am"));
    p.fm = new QRadioButton(QStringLiteral("MHz FM"));
    p.fm->setObjectName(QStringLiteral("fm"));
    // The group belongs to the box and is exclusive, which is why showUnitOf must switch
    // exclusivity off to clear both buttons.
    p.unit = new QButtonGroup(box);
    p.unit->addButton(p.am);
    p.unit->addButton(p.fm);
    showUnitOf(p);

    // textEdited fires only for the user's typing, so convertTo's own setText does not re-run
    // showUnitOf; the clicked button already shows the new unit.
    connect(p.frequency, &QLineEdit::textEdited, this, [this, index] { showUnitOf(presets_[std::size_t(index)]); });
    // clicked fires only for the user's click, not for the setChecked calls in showUnitOf, so
    // checking a unit there never converts the text.
    connect(p.am, &QRadioButton::clicked, this, [this, index] { convertTo(presets_[std::size_t(index)], false); });
    connect(p.fm, &QRadioButton::clicked, this, [this, index] { convertTo(presets_[std::size_t(index)], true); });

    auto* nameLabel = new QLabel(QStringLiteral("Name:"));
    nameLabel->setBuddy(p.name);
    auto* frequencyLabel = new QLabel(QStringLiteral("Frequency:"));
    frequencyLabel->setBuddy(p.frequency);
    auto* units = new QHBoxLayout;
    units->addWidget(p.am);
    units->addWidget(p.fm);
    units->addStretch(1);

    auto* g = new QGridLayout(box);
    g->addWidget(nameLabel, 0, 0);
    g->addWidget(p.name, 0, 1);
    g->addWidget(frequencyLabel, 1, 0);
    g->addWidget(p.frequency, 1, 1);
    g->addLayout(units, 2, 1);
    return box;
}

void TunerSetupDialog::showUnitOf(PresetGroup& preset) {
    // Text of only spaces counts as an unset preset.
    const QString text = preset.frequency->text().trimmed();
    if (text.isEmpty()) {
        // No unit for an unset preset: an exclusive group cannot be cleared
        // while it is exclusive.
        preset.unit->setExclusive(false);
        preset.am->setChecked(false);
        preset.fm->setChecked(false);
        preset.unit->setExclusive(true);
        return;
    }
    (typedAsFm(text) ? preset.fm : preset.am)->setChecked(true);
}

void TunerSetupDialog::convertTo(PresetGroup& preset, bool fm) {
    QString text = preset.frequency->text().trimmed();
    // There is nothing to convert for an empty field or one already in the chosen unit; clicking
    // FM on "101.1" changes nothing.
    if (text.isEmpty() || typedAsFm(text) == fm) return;
    // To FM, ".0" is appended ("101" becomes "101.0"); to AM, the text is cut at the point without
    // rounding ("101.95" becomes "101").
    if (fm)
        text += QStringLiteral(".0");
    else
        text.truncate(int(text.indexOf(QLatin1Char('.'))));
    preset.frequency->setText(text);
}

bool TunerSetupDialog::commit() {
    model::TunerSetup t = shown_;
    // An unchecked "Other" means North America.
    t.europe = other_->isChecked();
    t.autoMute = autoMute_->isChecked();
    for (int i = 0; i < model::kPresetCount; ++i) {
        PresetGroup& p = presets_[std::size_t(i)];
        const std::size_t at = std::size_t(i);
        try {
            // The name is converted before the frequency, so a bad name of a preset is refused
            // before its frequency is checked.
            t.presetNames[at] = storedText(p.name->text(), shown_.presetNames[at], "preset name");
        } catch (const kv::MessageError& e) {
            refuse(e, p.name);
            return false;
        }
        if (p.frequency->text() == p.shownFrequency) continue;  // the stored word, checked below
        // parsePresetEntry is given the untrimmed text, the preset's 1-based number and the chosen
        // region, and yields either the word to store or a refusal.
        const model::PresetEntry entry = model::parsePresetEntry(p.frequency->text().toStdString(), i + 1, t.europe);
        if (!entry.ok()) {
            // The refusal carries the entry's message id and text, and refuse selects the whole
            // frequency text.
            refuse(presetRefusal(entry), p.frequency);
            return false;
        }
        t.presetWords[at] = entry.word;
    }
    if (t == shown_) return true;  // nothing changed: a stored preset stays as it is
    try {
        // The document checks every preset against the band of the chosen
        // region, the untouched ones too: changing the region can put them
        // out of band.
        document().setTunerSetup(t);
    } catch (const kv::MessageError& e) {
        QWidget* field = nullptr;
        // A band refusal from the document whose second argument is a preset number from 1 to 12
        // focuses that preset's frequency; for example, "7" maps to presets_[6]. A non-number
        // reads as 0, and then no field is focused.
        if ((e.id() == model::kMsgPresetBadFm || e.id() == model::kMsgPresetBadAm) && e.message().args.size() >= 2) {
            const int preset = std::atoi(e.message().args[1].text().c_str());
            if (preset >= 1 && preset <= model::kPresetCount) field = presets_[std::size_t(preset - 1)].frequency;
        }
        refuse(e, field);
        return false;
    }
    return true;
}

}  // namespace kv::designer::setup
