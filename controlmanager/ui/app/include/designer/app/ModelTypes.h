// The model's device data for code that also sees Qt's headers.
//
// DeviceData names a member `slots`, which Qt's headers define as a keyword
// macro. This header reads the model's definition with that macro set aside,
// so every later include of it (directly or through SystemDocument.h,
// DeviceDocument.h, the design view ...) is a no-op and the order of includes
// no longer matters. Include it before any model header in the designer's
// files; it may come after Qt's headers.
#pragma once

#pragma push_macro("slots")
#undef slots
#include "model/DeviceData.h"
#pragma pop_macro("slots")
