/*
 * Caches an environment switch in one unsynchronized global, which the setter overwrites.
 */
#include "util/plain.h"

#include <cstdlib>
#include <cstring>

namespace {

// -1 until the environment is read.
int g_plain = -1;

}  // namespace

bool plain_paths() {
  if (g_plain < 0) {
    const char* value = std::getenv("XSD2CWMP_PLAIN");
    // Unset or "true" stores 0, ending the lookups.
    g_plain = value != nullptr && std::strcmp(value, "1") == 0 ? 1 : 0;
  }
  return g_plain == 1;
}

void set_plain_paths(bool plain) {
  g_plain = plain ? 1 : 0;
}
