// The command library's initialised flag and initialisation result, and the
// load-time constructor that sets them before anything else runs.
#include <armctl/CommandLayer.h>

#include "Framing.h"

ARMCTL_NS_BEGIN

bool m_APIIsInit = false;
int m_InitializationResult = 1;

namespace {

// At load: not initialised, and no failure to report yet.
void APIConstructor() __attribute__((constructor));
void APIConstructor() {
  m_InitializationResult = 1;
  m_APIIsInit = false;
}

}  // namespace

ARMCTL_NS_END
