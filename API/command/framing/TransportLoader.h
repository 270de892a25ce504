// Loading the transport library (armwire_net.so or armwire_usb.so) by file
// name, beside the command library, and binding its entry points.
#pragma once

#include <cstddef>
#include <type_traits>

#include "ApiNames.h"

ARMCTL_NS_BEGIN

// dlopen(name, RTLD_NOW | RTLD_GLOBAL): the dynamic loader's search for a bare
// file name, LD_LIBRARY_PATH first, then this library's RUNPATH ($ORIGIN),
// then the system's folders. Null when it cannot be opened.
void* OpenTransportLibrary(const char* name);

// One entry point of the transport library: its exported name, the
// result code when it is missing, and the setter of the pointer it binds.
struct EntryPoint {
  const char* name;
  int missingCode;
  void (*set)(void*);
};

// The setter of one bound function pointer, for an EntryPoint row.
template <auto& Slot>
void SetSlot(void* address) {
  Slot = reinterpret_cast<std::remove_reference_t<decltype(Slot)>>(address);
}

// Looks up every row of the table in order, even after a failure, and sets
// its pointer (null when missing). 1, or the code of the last missing row.
int BindEntryPoints(void* library, const EntryPoint* table, std::size_t count);
// Sets every row's pointer to null.
void ClearEntryPoints(const EntryPoint* table, std::size_t count);

ARMCTL_NS_END
