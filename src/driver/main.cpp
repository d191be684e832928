// xsd2cwmp: translates the printing-service schema in the working directory into a CWMP data
// model. Arguments are ignored; the exit status is 0 on every path.
#include <libxml/parser.h>
#include <libxml/xmlmemory.h>

#include <cstdio>

#include "driver/driver.h"

int main() {
  const int status = Run_translation();
  std::fflush(stdout);
  xmlCleanupParser();
  xmlMemoryDump();
  return status;
}
