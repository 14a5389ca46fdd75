/*
 * Paints the tool icons and cursors with QPainter rather than loading images. Icons are drawn on a
 * 32-unit grid that is scaled to each pixel size, and the results are gathered into one QIcon.
 * Cursors are drawn unscaled on a 32 x 32 transparent canvas, with the hotspot placed at the point
 * the shape marks. Shared helpers for the pointer arrow, the key cap and the macro-steps mark keep
 * icons and cursors matching.
 */
#include "ToolArt.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <iterator>
#include <utility>

namespace kv::designer::art {
namespace {

// Everything is drawn on a 32 x 32 grid and scaled to the size asked for.
constexpr int kGrid = 32;

const QColor kInk(20, 22, 26);
const QColor kKeyFace(236, 238, 242);
const QColor kAccent(38, 104, 200);

QPainterPath arrowPath(qreal scale = 1.0) {
    // A classic pointer with its tip at (0, 0).
    QPainterPath p;
    // Grid offsets from the tip. They are scaled here, not on the painter, so the outline pen of
    // drawArrow keeps its width whatever the arrow's size.
    const QPointF pts[] = {{0, 0}, {0, 17}, {4, 13}, {7, 20}, {10, 19}, {7, 12}, {12, 12}};
    p.moveTo(pts[0] * scale);
    for (std::size_t i = 1; i < std::size(pts); ++i) p.lineTo(pts[i] * scale);
    p.closeSubpath();
    return p;
}

void drawArrow(QPainter& p, QPointF tip, qreal scale = 1.0) {
    // save/restore undoes the translation, so the caller's later drawing keeps its coordinates.
    p.save();
    p.translate(tip);
    // A white outline around a black fill.
    p.setPen(QPen(Qt::white, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::black);
    p.drawPath(arrowPath(scale));
    p.restore();
}

// A key cap: the rounded face every key of the devices has.
void drawKeyCap(QPainter& p, const QRectF& r) {
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(kKeyFace);
    p.drawRoundedRect(r, 4, 4);
}

// The "steps of a macro" mark: three lines with a play triangle.
void drawSteps(QPainter& p, const QRectF& r) {
    // Every position is a fraction of r, so the mark fits any rectangle. For QRectF(7, 9.5, 18,
    // 13) the triangle spans x 7 to 12.4 and y 9.5 to 13.92, and the lines sit at y 11.71, 16.91
    // and 22.11.
    const qreal x = r.left(), y = r.top(), w = r.width(), h = r.height();
    QPainterPath play;
    play.moveTo(x, y);
    play.lineTo(x + w * 0.3, y + h * 0.17);
    play.lineTo(x, y + h * 0.34);
    play.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawPath(play);
    p.setPen(QPen(kInk, h * 0.12, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 3; ++i) {
        const qreal ly = y + h * (0.17 + 0.4 * i);
        // The first line starts at 0.42 of the width to clear the triangle, which reaches 0.3.
        p.drawLine(QPointF(x + w * (i == 0 ? 0.42 : 0.0), ly), QPointF(x + w, ly));
    }
}

QPixmap paintIcon(Tool tool, int size) {
    QPixmap pm(size, size);
    // A new QPixmap's contents are undefined, so it is cleared to transparent and only the drawn
    // shapes show.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // At size 16 the factor is 0.5, so grid point (9, 4) lands on pixel (4.5, 2).
    p.scale(size / qreal(kGrid), size / qreal(kGrid));
    switch (tool) {
    case Tool::Select:
        // Scaled by 1.25 from tip (9, 4), the arrow spans x 9 to 24 and y 4 to 29, inside the 32
        // grid.
        drawArrow(p, {9, 4}, 1.25);
        break;
    case Tool::Label: {
        drawKeyCap(p, QRectF(2.5, 7.5, 27, 17));
        // A bold "A" made of strokes (no font needed) and a text caret.
        p.setPen(QPen(kInk, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(7, 21), QPointF(12, 11), QPointF(17, 21)}));
        p.drawLine(QPointF(9, 17.5), QPointF(15, 17.5));
        p.setPen(QPen(kAccent, 2));
        p.drawLine(QPointF(22, 10.5), QPointF(22, 21.5));
        p.drawLine(QPointF(19.5, 10.5), QPointF(24.5, 10.5));
        p.drawLine(QPointF(19.5, 21.5), QPointF(24.5, 21.5));
        break;
    }
    case Tool::Macro:
        drawKeyCap(p, QRectF(2.5, 5.5, 27, 21));
        drawSteps(p, QRectF(7, 9.5, 18, 13));
        break;
    }
    return pm;
}

// Cursors are not scaled, so one grid unit is one pixel here.
QPixmap cursorCanvas() {
    QPixmap pm(kGrid, kGrid);
    pm.fill(Qt::transparent);
    return pm;
}

}  // namespace

QIcon toolIcon(Tool tool) {
    QIcon icon;
    // One pixmap is painted at each listed size, rather than Qt scaling a single one.
    for (int size : {16, 24, 32, 48}) icon.addPixmap(paintIcon(tool, size));
    return icon;
}

QCursor toolCursor(Tool tool) {
    switch (tool) {
    case Tool::Select:
        return QCursor(Qt::ArrowCursor);
    case Tool::Label: {
        // An I-beam for typing, with a small key cap beside it.
        QPixmap pm = cursorCanvas();
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // Each stroke is drawn twice, wide white and then narrow black, giving the I-beam a halo.
        for (const auto& [color, width] : {std::pair{QColor(Qt::white), 4.0}, std::pair{QColor(Qt::black), 1.6}}) {
            p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(8, 3), QPointF(8, 21));
            p.drawLine(QPointF(5, 3), QPointF(11, 3));
            p.drawLine(QPointF(5, 21), QPointF(11, 21));
        }
        drawKeyCap(p, QRectF(14.5, 18.5, 14, 9));
        p.setPen(QPen(kInk, 1.4));
        p.drawLine(QPointF(17.5, 23), QPointF(25.5, 23));
        // Hotspot (8, 12) is on the I-beam's stem, which runs from y 3 to 21 at x 8.
        return QCursor(pm, 8, 12);
    }
    case Tool::Macro: {
        QPixmap pm = cursorCanvas();
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        drawArrow(p, {1, 1});
        p.setPen(QPen(kInk, 1));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(14.5, 14.5, 15, 13), 2, 2);
        drawSteps(p, QRectF(16.5, 16.5, 11, 9));
        // The hotspot is the arrow's tip, drawn at (1, 1).
        return QCursor(pm, 1, 1);
    }
    }
    // Reached only for a Tool value outside the three handled above.
    return QCursor(Qt::ArrowCursor);
}

QCursor awayCursor() {
    // The arrow with a small "nothing here" mark: a click here reaches no key.
    QPixmap pm = cursorCanvas();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    drawArrow(p, {1, 1});
    const QRectF ring(16.5, 16.5, 11, 11);
    // A wide white ring under the narrow red one gives the mark a halo.
    p.setPen(QPen(Qt::white, 4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring);
    p.setPen(QPen(QColor(200, 40, 40), 2));
    p.drawEllipse(ring);
    // The diagonal runs from lower left to upper right inside the 11-unit ring.
    p.drawLine(QPointF(18.5, 25.5), QPointF(25.5, 18.5));
    return QCursor(pm, 1, 1);
}

}  // namespace kv::designer::art
