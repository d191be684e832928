// xsd2cwmp: translates the printing-service schema in the working directory into a CWMP data
// model. Arguments are ignored; the exit status is 0 on every path.
#include <libxml/parser.h>
#include <libxml/xmlmemory.h>

#include "rules/rules.h"
#include "schema/schema.h"
#include "tables/tables.h"
#include "walker/walker.h"
#include "writer/writer.h"

namespace {

constexpr const char* kMainSchema = "PrintService.xsd";
constexpr const char* kElementList = "Translation_element_list.txt";
constexpr const char* kDataModel = "CWMP_DataModel.xml";
constexpr const char* kRoot = "PrintServices";

// Writes one numbered line per recorded element; false when the file cannot be written.
bool Write_element_list(File& list) {
  for (int i = 1; i <= st_El.el_count; ++i) {
    std::fprintf(list.get(), "Element:%d %s\n", i, st_El.el_name[i].c_str());
  }
  return std::ferror(list.get()) == 0;
}

int Run() {
  // Load the translation and naming rules; unusable translation rules end the run.
  if (Load_Translation_rule() == 0) return 0;

  // Parse the main schema into slot 0, then every schema it reaches.
  XmlDocPtr main_doc(xmlReadFile(kMainSchema, nullptr, 0));
  if (!main_doc) {
    Print("\nerror: could not parse file %s", kMainSchema);
    return 0;
  }
  Incs.root[Incs.inc_count++] = xmlDocGetRootElement(main_doc.get());
  Print("\nschemaLocation (includes and imports): Reading files");
  Load_all_roots(Incs.root[0]);

  // Record the root and walk the schema below it.
  st_El.cur_path = kRoot;
  stPrint_element(kRoot, nullptr, nullptr);
  Print("\nListing all elements and types.");
  Find_the_element_and_print(Incs.root[0], kRoot);

  // Write the element list, then build and save the data model.
  File list(kElementList, "w");
  if (!list) {
    Print("\nerror: could not create file %s", kElementList);
    return 0;
  }
  bool list_ok = Write_element_list(list);
  Print("\nCreating DM \"%s\".", kDataModel);
  Trans_DM();
  list_ok = list.close() && list_ok;
  if (!list_ok) Print("\nerror: could not write file %s", kElementList);
  return 0;
}

}  // namespace

int main() {
  xmlCheckVersion(20701);
  Clear_tables();
  const int status = Run();
  // Release every schema document before the parser's own clean-up.
  Clear_tables();
  std::fflush(stdout);
  xmlCleanupParser();
  xmlMemoryDump();
  return status;
}
