// The waveform view: the selected function's code drawn in time, marks high
// and spaces low, the once part and the repeated part in their own pens and
// shortened gaps in a third; the encoding text below; a tip with the real
// duration of the entry under a resting pointer; a scroll bar and a
// "&Copy" button that puts the whole picture on the clipboard.
//
// Layout, tips, encoding text and caption all come from ircode::Waveform;
// this class only paints them and handles the pointer and the keys.
//
// Scrolling: the bar's value is the waveform pixel shown at the canvas's left
// edge. The scrollable extent is Waveform::scrollMinimum() ..
// scrollMaximum() (6 pixels before the rising edge, 7 past the end); the bar
// runs from the minimum to the extent's end less one page (the canvas width),
// so the last page ends 7 pixels past the waveform. A new code starts at the
// minimum. The arrow keys move by one shortest duration (8 pixels), Page Up
// and Page Down by a page, Home and End to either end; the wheel scrolls too.
//
// The hover tip is a small tool-tip window of this view's own rather than
// QToolTip: QToolTip places itself at its own offset from the pointer, keeps
// its own hiding rules and is shared with every other widget, while this tip
// sits exactly 10 and 20 pixels right of and below the pointer, stays 5
// seconds, and is replaced (the old one destroyed) when the next shows. It
// goes when the pointer leaves the canvas, the view scrolls or the code
// changes.
//
// Threads: the interface thread.
#pragma once

#include "ircode/RemoteRecord.h"
#include "ircode/Waveform.h"

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <string>

class QPushButton;
class QScrollBar;

namespace kv::codewell {

class WaveformCanvas;

class WaveformView : public QWidget {
    Q_OBJECT
public:
    explicit WaveformView(QWidget* parent = nullptr);
    ~WaveformView() override;

    // Shows a function's code; nullptr or a function without code clears
    // the view. The view keeps a copy of what it needs.
    void setFunction(const ircode::FunctionBlock* function);
    // What the "&Copy" button does: copyImage() onto the clipboard as an
    // image. Does nothing while the view is empty.
    void copyToClipboard();

    // The picture Copy puts on the clipboard: Waveform::bitmapWidth() x 80
    // pixels, one bit deep (black on white), the waveform 6 pixels in, the
    // once part dotted, the repeated part solid, shortened entries dash-dot,
    // the caption "Command: name  encoding" below. A null image when empty.
    QImage copyImage() const;

    // What is shown (empty when nothing is).
    const ircode::Waveform& waveform() const { return waveform_; }
    // The parts of the view, for the shell's layout and for tests.
    QWidget* canvas() const;
    QScrollBar* scrollBar() const { return bar_; }
    QPushButton* copyButton() const { return copy_; }
    // The hover tip while one shows, else nullptr.
    QLabel* tipWindow() const { return tip_; }

    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    friend class WaveformCanvas;

    // Called by the canvas.
    void pointerMoved(QPoint pos);
    void pointerLeft();

    void showTip();
    void hideTip();
    void updateScrollRange();

    ircode::Waveform waveform_;
    std::string functionName_;  // Windows-1252, for the copy caption
    WaveformCanvas* canvas_ = nullptr;
    QScrollBar* bar_ = nullptr;
    QPushButton* copy_ = nullptr;
    QTimer hoverTimer_;
    QTimer tipTimer_;
    QPoint hoverPos_;
    QPointer<QLabel> tip_;
};

}  // namespace kv::codewell
