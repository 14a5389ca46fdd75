/*
 * Helpers shared by the setup pages. They convert between stored Windows-1252 texts and the
 * widgets' Unicode, derive a screen-reader name from a visible label, and build one labelled
 * slider row whose read-out follows the slider.
 */
#include "SetupWidgets.h"

#include "base/Cp1252.h"

#include <QGridLayout>
#include <QLabel>
#include <QSlider>

namespace kv::designer::setup {

QString shownText(const std::string& stored) { return QString::fromStdString(cp1252::toUtf8(stored)); }

std::string storedText(const QString& typed, const std::string& stored, std::string_view what) {
    // Comparing with the stored text as shown, rather than converting the typed text, returns an
    // untouched field's stored bytes exactly, even where converting back would not reproduce them.
    if (typed == shownText(stored)) return stored;
    return cp1252::nameFromUtf8(typed.toStdString(), what);
}

QString accessibleLabel(QString label) {
    // "&&" is a literal ampersand; a single '&' marks the mnemonic.
    label.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    label.remove(QLatin1Char('&'));
    label.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    if (label.endsWith(QLatin1Char(':'))) label.chop(1);
    return label;
}

QSlider* addSliderRow(QGridLayout* grid, int row, const QString& label, const char* name, int low, int high,
                      const QString& lowText, const QString& highText, QString (*readout)(int)) {
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(QString::fromLatin1(name));
    slider->setRange(low, high);
    slider->setSingleStep(1);
    slider->setPageStep(1);
    slider->setTickPosition(QSlider::TicksBelow);
    // Ticks fall every 10 for a span over 20 that divides by 10 (0 to 60), otherwise every 2 (-8
    // to +8 spans 16, and -10 to +10 spans only 20).
    slider->setTickInterval((high - low) % 10 == 0 && high - low > 20 ? 10 : 2);
    slider->setMinimumWidth(180);
    slider->setAccessibleName(accessibleLabel(label));

    auto* caption = new QLabel(label);
    caption->setBuddy(slider);
    auto* lowLabel = new QLabel(lowText);
    lowLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* highLabel = new QLabel(highText);
    // The widest end texts ("L10", "R10") set the columns, so the sliders of
    // neighbouring groups line up.
    lowLabel->setMinimumWidth(lowLabel->fontMetrics().horizontalAdvance(QStringLiteral("L10")));
    highLabel->setMinimumWidth(highLabel->fontMetrics().horizontalAdvance(QStringLiteral("R10")));
    // The read-out starts from the slider's current value; the connection keeps it in step with
    // every later change, including a caller's setValue.
    auto* value = new QLabel(readout(slider->value()));
    value->setObjectName(QString::fromLatin1(name) + QStringLiteral("Value"));
    // The read-out column is as wide as "10 Right", so it does not jump as the text changes.
    value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("10 Right")));
    QObject::connect(slider, &QSlider::valueChanged, value, [value, readout](int v) { value->setText(readout(v)); });

    grid->addWidget(caption, row, 0);
    grid->addWidget(lowLabel, row, 1);
    grid->addWidget(slider, row, 2);
    grid->addWidget(highLabel, row, 3);
    grid->addWidget(value, row, 4);
    return slider;
}

}  // namespace kv::designer::setup
