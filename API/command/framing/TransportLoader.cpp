// Loading the transport library by file name, beside the command library, and
// binding its entry points.
#include "TransportLoader.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "CommunicationLayer.h"

ARMCTL_NS_BEGIN

// dlopen of a bare file name searches LD_LIBRARY_PATH, then the caller's
// RUNPATH ($ORIGIN: beside this library). When dlopen is interposed (the sanitizer runtimes do so),
// the interposer counts as the caller and our RUNPATH is lost; so after a
// failed attempt the search path of this object is walked explicitly.
void* OpenTransportLibrary(const char* name) {
  void* h = dlopen(name, RTLD_NOW | RTLD_GLOBAL);
  if (h != nullptr || name == nullptr || std::strchr(name, '/') != nullptr) return h;

  Dl_info info;
  struct link_map* self = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&OpenTransportLibrary), &info, reinterpret_cast<void**>(&self),
              RTLD_DL_LINKMAP) == 0 ||
      self == nullptr) {
    return nullptr;
  }
  Dl_serinfo size;
  if (dlinfo(self, RTLD_DI_SERINFOSIZE, &size) != 0) return nullptr;
  auto* paths = static_cast<Dl_serinfo*>(std::malloc(size.dls_size));
  if (paths == nullptr) return nullptr;
  if (dlinfo(self, RTLD_DI_SERINFOSIZE, paths) == 0 && dlinfo(self, RTLD_DI_SERINFO, paths) == 0) {
    for (unsigned i = 0; i < paths->dls_cnt && h == nullptr; ++i) {
      const std::string path = std::string(paths->dls_serpath[i].dls_name) + "/" + name;
      h = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    }
  }
  std::free(paths);
  return h;
}

int BindEntryPoints(void* library, const EntryPoint* table, std::size_t count) {
  int result = NO_ERROR_ORVANE;
  for (std::size_t k = 0; k < count; ++k) {
    void* address = dlsym(library, table[k].name);
    table[k].set(address);
    if (address == nullptr) result = table[k].missingCode;
  }
  return result;
}

void ClearEntryPoints(const EntryPoint* table, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) table[k].set(nullptr);
}

ARMCTL_NS_END
