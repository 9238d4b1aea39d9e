/*
 * Applies two independent process settings in turn; the second is still tried when the first
 * fails.
 */
#include "platform/core_dumps.hpp"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace korvella::platform {

void disable_core_dumps() {
  const rlimit no_core{0, 0};
  (void)::setrlimit(RLIMIT_CORE, &no_core);
  (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace korvella::platform
