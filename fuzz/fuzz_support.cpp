#include "fuzz_support.h"

#include <libxml/xmlerror.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

void Silent(void*, const char*, ...) {}

}  // namespace

void enter_private_directory() {
  char name[] = "/tmp/xsd2cwmp-fuzz-XXXXXX";
  if (::mkdtemp(name) == nullptr || ::chdir(name) != 0) std::abort();
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  xmlSetGenericErrorFunc(nullptr, Silent);
}

std::vector<std::string_view> split_records(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> records;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = input.find('\x1e', start);
    records.push_back(input.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return records;
    start = end + 1;
  }
}

void write_input_file(const char* name, std::string_view text) {
  FILE* f = std::fopen(name, "wb");
  if (f == nullptr) std::abort();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}
