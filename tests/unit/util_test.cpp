#include <gtest/gtest.h>
#include <libxml/tree.h>
#include <libxml/xmlversion.h>

#include <set>
#include <string>

#include "util/text.h"

namespace {

// The hash reads every byte and the length, wherever the text lies: a changed byte at any place
// of texts from 0 to 40 bytes, or one byte more, gives another hash, and the same bytes at
// another address give the same one.
#if LIBXML_VERSION < 21500
// The UTF-8 bytes of code point `c`.
std::string utf8(char32_t c) {
  std::string bytes;
  if (c < 0x80) {
    bytes += static_cast<char>(c);
  } else if (c < 0x800) {
    bytes += static_cast<char>(0xC0 | (c >> 6));
    bytes += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    bytes += static_cast<char>(0xE0 | (c >> 12));
    bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    bytes += static_cast<char>(0xF0 | (c >> 18));
    bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (c & 0x3F));
  }
  return bytes;
}

#endif

TEST(NCNameTest, FourthEditionNamesOnEveryLibxml2) {
  struct Case {
    const char* name;
    bool ncname;
  };
  const Case cases[] = {
      {"Name", true},
      {"_x", true},
      {"a.b-c_d9", true},
      {"\xC3\xA9t\xC3\xA9", true},  // été: Latin-1 letters
      {"a\xC2\xB7"
       "b",
       true},  // an extender within a name
      {"\xC2\xB7"
       "a",
       false},                  // but not at its start
      {"\xE2\x82\xAC", false},  // the euro sign, a name from the fifth edition only
      {"a\xE2\x82\xAC", false},
      {"\xE4\xB8\x80", true},  // an ideograph
      {"9a", false},
      {"-a", false},
      {".a", false},
      {"a:b", false},
      {"", false},
      {"a b", false},
      {"\xC3", false},      // a cut character
      {"\xC0\xAE", false},  // an overlong dot
  };
  for (const Case& c : cases) EXPECT_EQ(is_ncname(c.name), c.ncname) << c.name;
#if LIBXML_VERSION < 21500
  // Before 2.15 libxml2 applies the same rule: every character, alone and after a letter.
  for (char32_t c = 1; c <= 0x10FFFF; ++c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) continue;
    for (const std::string& name : {utf8(c), "a" + utf8(c)}) {
      ASSERT_EQ(is_ncname(name), xmlValidateNCName(as_xml(name.c_str()), 0) == 0)
          << "U+" << std::hex << static_cast<unsigned>(c);
    }
  }
#endif
}

TEST(TextHashTest, EveryByteAndTheLengthCount) {
  const std::string base = "PrintService.Capabilities.MediaSizeName{i}.";
  for (std::size_t size = 0; size <= 40; ++size) {
    const std::string text = base.substr(0, size);
    const std::size_t hash = text_hash(text);
    std::string moved = "x" + text;  // at an odd address
    EXPECT_EQ(text_hash(std::string_view(moved).substr(1)), hash) << size;
    EXPECT_NE(text_hash(text + '\0'), hash) << size;
    for (std::size_t at = 0; at < size; ++at) {
      std::string changed = text;
      changed[at] = static_cast<char>(changed[at] ^ 0x20);
      EXPECT_NE(text_hash(changed), hash) << size << " at " << at;
    }
  }
}

// Paths that share all but a few bytes still spread over the slots that the low bits pick: about
// as many slots are hit as a random choice would hit.
TEST(TextHashTest, PathsWithOneBeginningSpreadOverTheSlots) {
  constexpr std::size_t kPaths = 4000;
  constexpr std::size_t kSlots = 8192;
  std::set<std::size_t> hit;
  std::set<std::size_t> hashes;
  for (std::size_t i = 0; i < kPaths; ++i) {
    const std::string path = "PrintService.Job{i}.Document" + std::to_string(i) + ".Name";
    hit.insert(text_hash(path) % kSlots);
    hashes.insert(text_hash(path));
  }
  EXPECT_EQ(hashes.size(), kPaths);
  EXPECT_GT(hit.size(), 2900u);  // a random choice hits about 3,160
}

// Keys a fixed stride apart, as nodes of one size lie, are all kept through the table's growth;
// a key never added finds nothing, and adding a key again replaces its value.
}  // namespace
