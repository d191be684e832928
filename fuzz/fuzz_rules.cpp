// Reads fuzzer-made rule files (translation and naming rules, separated by 0x1E) and asks the
// tables about every token of the input.
#include <string>

#include "fuzz_support.h"
#include "rules/rules.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  enter_private_directory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto records = split_records(data, size);
  write_input_file("Translation_rules.txt", records[0]);
  if (records.size() > 1) {
    write_input_file("Naming_Optimize.txt", records[1]);
  } else {
    std::remove("Naming_Optimize.txt");
  }
  RuleSet rules;
  if (rules.load()) {
    for (std::string_view token : split_rule_tokens(records[0])) {
      rules.translate_type(token);
      const std::string parent = "PrintServices." + std::string(token) + ".{i}";
      std::string shortened(rules.path_name(parent, token));
      rules.path_name(shortened, parent);
    }
  }
  return 0;
}
