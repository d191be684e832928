#include "util/text.h"

#include <libxml/chvalid.h>

#include <cstdio>

std::string formatted(const char* format, va_list args) {
  // Most messages fit a line: formatted once into room on the stack, and again only when longer.
  char line[512];
  va_list again;
  va_copy(again, args);
  const int size = std::vsnprintf(line, sizeof line, format, args);
  std::string text;
  if (size > 0 && static_cast<std::size_t>(size) < sizeof line) {
    text.assign(line, static_cast<std::size_t>(size));
  } else if (size > 0) {
    text.resize(static_cast<std::size_t>(size));
    std::vsnprintf(text.data(), text.size() + 1, format, again);
  }
  va_end(again);
  return text;
}

// Checked by hand: libxml2 2.9.14's xmlCheckUTF8 accepts overlong forms and knows nothing of the
// characters XML leaves out, while a name or value that is not XML text would make the written
// data model not well-formed.
std::string_view trim_xml_space(std::string_view text) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

namespace {

// The character of UTF-8 `text` that begins at `i`, and its length in bytes; length 0 where no
// well-formed character in its shortest form begins there.
struct Utf8Char {
  char32_t c;
  std::size_t length;
};
Utf8Char utf8_char_at(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t length = 1;
  char32_t c = lead;
  if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
  } else if (lead >= 0xE0) {
    length = lead <= 0xEF ? 3 : 0;
    c = lead & 0x0F;
  } else if (lead >= 0xC2) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0x80) {
    length = 0;
  }
  if (length == 0 || i + length > text.size()) return {0, 0};
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return {0, 0};
    c = (c << 6) | (next & 0x3F);
  }
  const bool shortest = length == 1 || (length == 2 && c >= 0x80) || (length == 3 && c >= 0x800) ||
                        (length == 4 && c >= 0x10000);
  return shortest ? Utf8Char{c, length} : Utf8Char{0, 0};
}

// The classes of characters of XML 1.0 up to its fourth edition, from libxml2's tables.
bool is_name_letter(char32_t c) {
  return xmlIsBaseCharQ(c) || xmlIsIdeographicQ(c);
}
bool is_name_char(char32_t c) {
  return is_name_letter(c) || xmlIsDigitQ(c) || c == '.' || c == '-' || c == '_' ||
         xmlIsCombiningQ(c) || xmlIsExtenderQ(c);
}

}  // namespace

bool is_xml_text(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char next = utf8_char_at(text, i);
    const char32_t c = next.c;
    const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    if (next.length == 0 || !allowed) return false;
    i += next.length;
  }
  return true;
}

bool is_ncname(std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size();) {
    const Utf8Char next = utf8_char_at(name, i);
    if (next.length == 0) return false;
    if (i == 0 ? !is_name_letter(next.c) && next.c != '_' : !is_name_char(next.c)) return false;
    i += next.length;
  }
  return true;
}
