/*
 * Draws a small lamp with three signal arcs above it to show whether a carrier is present; setOn()
 * stores the state, updates the accessible description and repaints only on a change. The size
 * policy is fixed, and paintEvent centres its 44-pixel square picture in whatever size the widget
 * has.
 */
#include "codewell/views/SignalIndicator.h"

#include <QPainter>
#include <QRadialGradient>

namespace kv::codewell {

namespace {

constexpr int kLamp = 22;      // the lamp's diameter
constexpr int kPicture = 44;   // the square each picture is drawn in

}  // namespace

SignalIndicator::SignalIndicator(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SignalIndicator"));
    setAccessibleName(QStringLiteral("Signal"));
    setAccessibleDescription(QStringLiteral("No carrier"));
    setToolTip(QStringLiteral("Lit while the capture unit sees the source remote's carrier"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SignalIndicator::setOn(bool on) {
    // Repeated calls with the same state cost nothing.
    if (on == on_) return;
    on_ = on;
    setAccessibleDescription(on ? QStringLiteral("Carrier seen") : QStringLiteral("No carrier"));
    update();
}

// Two pixels spare on each side of the picture, 48 by 48 in all.
QSize SignalIndicator::sizeHint() const { return {kPicture + 4, kPicture + 4}; }

void SignalIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    p.setRenderHint(QPainter::Antialiasing);

    const QRectF picture(QPointF(0, 0), QSizeF(kPicture, kPicture));
    // Centres the picture: at 48 by 48 the shift is (2, 2).
    p.translate(QPointF(width() - kPicture, height() - kPicture) / 2.0);

    // The lamp sits low in the picture; the waves of the signal rise above it.
    const QPointF centre(picture.center().x(), picture.bottom() - kLamp / 2.0 - 3);
    // With kPicture 44 and kLamp 22 the centre is (22, 30), so the lamp spans 11 to 33 across and
    // 19 to 41 down, 3 pixels above the bottom.
    const QRectF lamp(centre - QPointF(kLamp / 2.0, kLamp / 2.0), QSizeF(kLamp, kLamp));

    // The gradient's centre sits about 3.7 pixels up and left of the lamp's, and its radius of
    // 15.4 reaches past the rim.
    QRadialGradient glass(centre - QPointF(kLamp / 6.0, kLamp / 6.0), kLamp * 0.7);
    if (on_) {
        glass.setColorAt(0, QColor(0xff, 0xd8, 0xc8));
        glass.setColorAt(0.45, QColor(0xf0, 0x3a, 0x20));
        glass.setColorAt(1, QColor(0x9a, 0x10, 0x08));
    } else {
        glass.setColorAt(0, QColor(0xb8, 0xa8, 0xa4));
        glass.setColorAt(0.5, QColor(0x6e, 0x4c, 0x48));
        glass.setColorAt(1, QColor(0x3c, 0x28, 0x26));
    }
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.2));
    p.setBrush(glass);
    p.drawEllipse(lamp);

    // Three arcs above the lamp: drawn faint without a carrier, strong with one.
    QPen wave(on_ ? QColor(0xd8, 0x30, 0x18) : palette().color(QPalette::Mid), 2.0);
    wave.setCapStyle(Qt::RoundCap);
    p.setPen(wave);
    p.setBrush(Qt::NoBrush);
    // Radii 15, 18 and 21; drawArc counts in sixteenths of a degree, so each arc runs from 50 to
    // 130 degrees, centred straight up, and the outermost reaches y = 9.
    for (int k = 1; k <= 3; ++k) {
        const double r = kLamp / 2.0 + 3.0 * k + 1;
        p.drawArc(QRectF(centre - QPointF(r, r), QSizeF(2 * r, 2 * r)), 50 * 16, 80 * 16);
    }
}

}  // namespace kv::codewell
