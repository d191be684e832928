// Reads fuzzer-made rule files (translation and naming rules, separated by 0x1E) and asks the
// tables about every token of the input.
#include <string>

#include "fuzz_support.h"
#include "driver/driver.h"
#include "rules/rules.h"
#include "tables/tables.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Enter_private_directory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto records = Split_records(data, size);
  Write("Translation_rules.txt", records[0]);
  if (records.size() > 1) {
    Write("Naming_Optimize.txt", records[1]);
  } else {
    std::remove("Naming_Optimize.txt");
  }
  Clear_tables();
  if (Load_Translation_rule() != 0) {
    for (std::string_view token : Rule_tokens(records[0])) {
      XSD_types(token);
      const std::string parent = "PrintServices." + std::string(token) + ".{i}";
      std::string shortened(Namingoptimize(parent, token));
      Namingoptimize(shortened, parent);
    }
  }
  Clear_tables();
  return 0;
}
