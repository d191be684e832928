// Reads fuzzer-made rule files (translation and naming rules, separated by 0x1E) and asks the
// tables about every token of the input.
#include <string>

#include "driver/driver.h"
#include "fuzz_support.h"
#include "rules/rules.h"
#include "tables/tables.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  enter_private_directory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto records = split_records(data, size);
  Write("Translation_rules.txt", records[0]);
  if (records.size() > 1) {
    Write("Naming_Optimize.txt", records[1]);
  } else {
    std::remove("Naming_Optimize.txt");
  }
  clear_tables();
  if (load_rules() != 0) {
    for (std::string_view token : split_rule_tokens(records[0])) {
      translate_type(token);
      const std::string parent = "PrintServices." + std::string(token) + ".{i}";
      std::string shortened(path_name(parent, token));
      path_name(shortened, parent);
    }
  }
  clear_tables();
  return 0;
}
