// Drawing of an ircode::Waveform with a QPainter, shared by the view on
// screen and the picture it copies: marks at y = 10, spaces at y = 50,
// vertical edges between entries and a rising edge at x = 0, each entry (and
// the edge that starts it) in the pen of its part. x is the waveform pixel;
// the caller translates the painter for scrolling or for the picture margin.
//
// Threads: the interface thread (or any thread painting on its own image).
#pragma once

#include "ircode/Waveform.h"

#include <QFont>
#include <QPen>

class QPainter;

namespace kv::codewell {

struct WaveformPens {
    QPen once;
    QPen repeated;
    QPen shortened;

    // Yellow, green and dotted red: the view on screen.
    static WaveformPens screen();
    // Dotted, solid and dash-dot black: the copied picture.
    static WaveformPens picture();
};

// Draws the entries whose pixels touch `fromX` .. `toX` (waveform pixels).
void paintWaveform(QPainter& painter, const ircode::Waveform& waveform, const WaveformPens& pens,
                   std::int64_t fromX, std::int64_t toX);

// The 8-point sans-serif font of the encoding text and the caption.
QFont waveformTextFont();
// Top of the text line below the waveform.
constexpr int kWaveformTextTop = 58;

}  // namespace kv::codewell
