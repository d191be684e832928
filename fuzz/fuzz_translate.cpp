// Runs the whole translation on a fuzzer-made schema set: records separated by 0x1E give the
// main schema, the translation rules, the naming rules and up to three included schemas
// ("A.xsd", "B.xsd", "C.xsd"). Each input runs twice, plainly and with --standard. A data model
// that is not well-formed is a finding too, and so is a standard one that the published CWMP
// schema rejects (where XSD2CWMP_CWMP holds it).
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "driver/driver.h"
#include "fuzz_support.h"

namespace {

xmlSchema* published_schema = nullptr;

// The published DM and DMR schemas, read once; none when they are not there.
void load_published_schema() {
  const std::string path = std::string(XSD2CWMP_CWMP) + "/schemas/dm-1-9+dmr-1-0.xsd";
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
  } else {
    return;
  }
  xmlSchemaParserCtxt* parser = xmlSchemaNewParserCtxt(path.c_str());
  if (parser == nullptr) return;
  published_schema = xmlSchemaParse(parser);
  xmlSchemaFreeParserCtxt(parser);
}

// Runs the translation with `options`, its standard error silenced, and checks the data model.
void run_and_check(const Options& options) {
  std::remove("Translation_element_list.txt");
  std::remove("CWMP_DataModel.xml");
  const int saved_stderr = ::dup(2);
  const int null = ::open("/dev/null", O_WRONLY);
  if (saved_stderr < 0 || null < 0 || ::dup2(null, 2) < 0) std::abort();
  ::close(null);
  run_translation(options);
  std::fflush(stderr);
  if (::dup2(saved_stderr, 2) < 0) std::abort();
  ::close(saved_stderr);
  // Whatever the inputs, a data model that was written is well-formed XML.
  FILE* model = std::fopen("CWMP_DataModel.xml", "rb");
  if (model == nullptr) return;
  std::fclose(model);
  xmlDoc* doc = xmlReadFile("CWMP_DataModel.xml", nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
  if (doc == nullptr) std::abort();
  if (options.standard && published_schema != nullptr) {
    xmlSchemaValidCtxt* validator = xmlSchemaNewValidCtxt(published_schema);
    if (validator == nullptr || xmlSchemaValidateDoc(validator, doc) != 0) std::abort();
    xmlSchemaFreeValidCtxt(validator);
  }
  xmlFreeDoc(doc);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  load_published_schema();
  std::fprintf(stderr, "INFO: standard data models %s against the published CWMP schema\n",
               published_schema != nullptr ? "are validated" : "are not validated (not found)");
  enter_private_directory();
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
  const auto records = split_records(data, size);
  for (std::size_t i = 0; i < records.size() && i < 6; ++i) write_input_file(files[i], records[i]);
  run_and_check(Options{});
  Options standard;
  standard.standard = true;
  run_and_check(standard);
  return 0;
}
