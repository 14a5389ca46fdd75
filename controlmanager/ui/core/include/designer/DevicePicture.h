// The picture of a device's face, as SVG text, drawn from its DeviceLayout:
// the body, a recessed panel behind each key group, every key outline, the
// "Korvane" logo and the model name. The text depends only on the layout
// (integer coordinates, no locale), so the checked-in copies in
// controlmanager/ui/resources can be compared byte for byte with it.
//
// Threads: pure function, callable from any thread.
#pragma once

#include "designer/KeypadGeometry.h"

#include <string>

namespace kv::designer {

std::string devicePictureSvg(const DeviceLayout& layout);

}  // namespace kv::designer
