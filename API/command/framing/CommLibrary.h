// Loading the communication library by file name, beside the command library.
#pragma once

#include <dlfcn.h>

#include "ApiNames.h"

API_NS_BEGIN

// dlopen(name, RTLD_NOW | RTLD_GLOBAL), searching this library's own search
// path ($ORIGIN first) for a bare file name. Null when it cannot be opened.
void* OpenCommLibrary(const char* name);

// Looks up one entry point of `library` into `fptr`; a missing one sets
// `result` to `missingCode` (so the last missing one in lookup order decides).
template <class F>
void BindEntryPoint(void* library, F*& fptr, const char* name, int missingCode, int& result) {
  fptr = reinterpret_cast<F*>(dlsym(library, name));
  if (fptr == nullptr) result = missingCode;
}

API_NS_END
