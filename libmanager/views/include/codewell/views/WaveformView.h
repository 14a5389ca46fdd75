// The waveform view: the selected function's code drawn in time, marks high
// and spaces low, the once part and the repeated part in their own pens and
// shortened gaps in a third; the encoding text below; a tip with the real
// duration of the entry under a resting pointer; a scroll bar and a
// "&Copy" button that puts the whole picture on the clipboard.
//
// Threads: the interface thread.
#pragma once

#include "ircode/RemoteRecord.h"

#include <QWidget>

namespace kv::codewell {

class WaveformView : public QWidget {
    Q_OBJECT
public:
    explicit WaveformView(QWidget* parent = nullptr);
    ~WaveformView() override;

    // Shows a function's code; nullptr or a function without code clears
    // the view. The view keeps a copy of what it needs.
    void setFunction(const ircode::FunctionBlock* function);
    // What the "&Copy" button does.
    void copyToClipboard();
};

}  // namespace kv::codewell
