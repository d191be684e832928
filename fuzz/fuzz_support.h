// Shared set-up of the fuzz targets: a private working directory and a quiet console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

/// Enters a fresh private temporary directory, silences stdout and libxml2's messages.
void enter_private_directory();
/// The input cut at each 0x1E byte (the record separator that the seeds use).
std::vector<std::string_view> split_records(const uint8_t* data, size_t size);
/// Splits rule-file text into its whitespace-separated tokens (NUL bytes included), as the
/// rule files are read.
std::vector<std::string_view> split_rule_tokens(std::string_view text);
/// Writes `text` to `name` in the working directory.
void write_input_file(const char* name, std::string_view text);
