// Placeholder until the waveform view lands.
#include "codewell/views/WaveformView.h"

namespace kv::codewell {

WaveformView::WaveformView(QWidget* parent) : QWidget(parent) {}
WaveformView::~WaveformView() = default;
void WaveformView::setFunction(const ircode::FunctionBlock*) {}
void WaveformView::copyToClipboard() {}

}  // namespace kv::codewell
