// model/ClipboardBlock.h for the program's sources. Its types have members
// named `slots`, which Qt's headers define away as a keyword; the macro is
// set aside while the header is read.
#pragma once

#pragma push_macro("slots")
#undef slots
#include "model/ClipboardBlock.h"
#pragma pop_macro("slots")
