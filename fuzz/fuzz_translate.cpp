// Runs the whole translation on a fuzzer-made schema set: records separated by 0x1E give the
// main schema, the translation rules, the naming rules and up to three included schemas
// ("A.xsd", "B.xsd", "C.xsd"). A data model that is not well-formed is a finding too.
#include <libxml/parser.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "driver/driver.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Enter_private_directory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Never the network, and never a device that could block a read.
  if (input.find("://") != std::string_view::npos || input.find("/dev") != std::string_view::npos ||
      input.find("/proc") != std::string_view::npos) {
    return -1;
  }
  const char* files[] = {"PrintService.xsd",
                         "Translation_rules.txt",
                         "Naming_Optimize.txt",
                         "A.xsd",
                         "B.xsd",
                         "C.xsd"};
  for (const char* f : files) std::remove(f);
  std::remove("Translation_element_list.txt");
  std::remove("CWMP_DataModel.xml");
  const auto records = Split_records(data, size);
  for (std::size_t i = 0; i < records.size() && i < 6; ++i) Write(files[i], records[i]);
  Run_translation();
  // Whatever the inputs, a data model that was written is well-formed XML.
  if (FILE* model = std::fopen("CWMP_DataModel.xml", "rb")) {
    std::fclose(model);
    xmlDoc* doc = xmlReadFile("CWMP_DataModel.xml", nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
    if (doc == nullptr) std::abort();
    xmlFreeDoc(doc);
  }
  return 0;
}
