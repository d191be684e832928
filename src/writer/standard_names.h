// The names and data types of the published CWMP format, for its writer and its tests.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// The longest object or parameter name the format takes, in characters.
inline constexpr std::size_t kMaxNameChars = 256;

/// A name as the published format spells it: "-" and "_" removed, the first letter and the
/// letter after each removed character in upper case.
std::string standard_name(std::string_view name);
/// Whether `name` may name an object (one path component) or a parameter in the published format.
bool is_standard_name(std::string_view name);
/// The published format's data type for a data-model type name, or null when it has none.
const char* standard_data_type(std::string_view name);
/// The number of characters of UTF-8 text.
std::size_t utf8_chars(std::string_view text);
