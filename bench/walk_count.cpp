// Runs the translation in the working directory, as xsd2cwmp does, then prints how many schema
// nodes the walk expanded, beside the walk limit.
#include <libxml/parser.h>

#include <cstdio>

#include "driver/driver.h"
#include "walker/walker.h"

int main() {
  int nodes = 0;
  run_translation({}, &nodes);
  std::printf("\nwalk: %d schema nodes (limit %d)\n", nodes, kMaxWalkNodes);
  xmlCleanupParser();
  return 0;
}
