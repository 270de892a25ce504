// Loading the communication library by file name, beside the command library.
#pragma once

#include "ApiNames.h"

API_NS_BEGIN

// dlopen(name, RTLD_NOW | RTLD_GLOBAL), searching this library's own search
// path ($ORIGIN first) for a bare file name. Null when it cannot be opened.
void* OpenCommLibrary(const char* name);

API_NS_END
