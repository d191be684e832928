/*
 * Cuts fuzzer input into records and tokens that are views into the caller's bytes, valid only
 * while those live, and writes records to files in the working directory.
 */
#include "fuzz_support.h"

#include <libxml/xmlerror.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

void silent(void*, const char*, ...) {}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

void enter_private_directory() {
  // mkdtemp replaces the X's in place, so this must be a writable array, and chdir then sees the
  // finished name.
  char name[] = "/tmp/xsd2cwmp-fuzz-XXXXXX";
  if (::mkdtemp(name) == nullptr || ::chdir(name) != 0) std::abort();
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  xmlSetGenericErrorFunc(nullptr, silent);
}

std::vector<std::string_view> split_records(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> records;
  std::size_t start = 0;
  // Runs at least once, so callers may read records[0] even for empty input; "a" followed by a
  // separator gives "a" and an empty record.
  while (true) {
    const std::size_t end = input.find('\x1e', start);
    records.push_back(input.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return records;
    start = end + 1;
  }
}

std::vector<std::string_view> split_rule_tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    // Trailing whitespace leaves i equal to start, which would otherwise add an empty token.
    if (i > start) tokens.push_back(text.substr(start, i - start));
  }
  return tokens;
}

void write_input_file(const char* name, std::string_view text) {
  FILE* f = std::fopen(name, "wb");
  if (f == nullptr) std::abort();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}
