#include "WaveformPainting.h"

#include <QPainter>

#include <algorithm>

namespace kv::codewell {

using ircode::Waveform;
using ircode::WaveformEntry;

WaveformPens WaveformPens::screen() {
    return {QPen(Qt::yellow, 1, Qt::SolidLine), QPen(Qt::green, 1, Qt::SolidLine), QPen(Qt::red, 1, Qt::DotLine)};
}

WaveformPens WaveformPens::picture() {
    return {QPen(Qt::black, 1, Qt::DotLine), QPen(Qt::black, 1, Qt::SolidLine), QPen(Qt::black, 1, Qt::DashDotLine)};
}

namespace {

int levelOf(const WaveformEntry& e) { return e.mark ? Waveform::kMarkY : Waveform::kSpaceY; }

const QPen& penOf(const WaveformEntry& e, const WaveformPens& pens) {
    if (e.shortened) return pens.shortened;
    return e.repeated ? pens.repeated : pens.once;
}

}  // namespace

void paintWaveform(QPainter& painter, const Waveform& waveform, const WaveformPens& pens, std::int64_t fromX,
                   std::int64_t toX) {
    const auto& entries = waveform.entries();
    if (entries.empty()) return;
    // Widths are at most 32767 pixels (the waveform rescales beyond that),
    // so pixel positions fit an int.
    const auto px = [&](std::uint64_t micros) { return static_cast<int>(waveform.pixel(micros)); };

    // The first entry that ends at or right of fromX; everything before it
    // lies left of the visible part.
    auto it = std::lower_bound(entries.begin(), entries.end(), fromX, [&](const WaveformEntry& e, std::int64_t x) {
        return waveform.pixel(e.end) < x;
    });
    for (; it != entries.end(); ++it) {
        const auto i = static_cast<std::size_t>(it - entries.begin());
        const int x0 = i == 0 ? 0 : px(entries[i - 1].end);
        if (x0 > toX) break;
        const int x1 = px(it->end);
        const int level = levelOf(*it);
        // The edge that starts the entry: the line rests low before the
        // first mark, so entry 0 begins with a rising edge at x = 0.
        const int before = i == 0 ? Waveform::kSpaceY : levelOf(entries[i - 1]);
        painter.setPen(penOf(*it, pens));
        if (before != level) painter.drawLine(x0, before, x0, level);
        painter.drawLine(x0, level, x1, level);
    }
    // A sequence that stops on a mark falls back to low at its end.
    const auto& last = entries.back();
    if (last.mark && px(last.end) >= fromX && px(last.end) <= toX) {
        painter.setPen(penOf(last, pens));
        painter.drawLine(px(last.end), Waveform::kMarkY, px(last.end), Waveform::kSpaceY);
    }
}

QFont waveformTextFont() {
    QFont font(QStringLiteral("Sans Serif"), 8);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

}  // namespace kv::codewell
