#include "writer/syntax.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "rules/rules.h"
#include "tables/tables.h"
#include "util/text.h"

namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// libxml2's default bound on the length of a name: a longer one makes readers refuse the file.
constexpr std::size_t kMaxNameBytes = 50000;

// A data-type element's name must be one that namespace-aware readers accept: an NCName (no
// colon, so no undeclared prefix) no longer than readers take by default.
bool is_element_name(const std::string& name) {
  return !name.empty() && name.size() <= kMaxNameBytes && name.find('\0') == std::string::npos &&
         is_xml_text(name) && is_ncname(name);
}

// What a property name asks for: a name may be a type, an enumeration and a size property at
// once, since each is a test for a part of the name.
enum Kind : unsigned char { kType = 1, kEnumeration = 2, kSize = 4 };

unsigned char kind_of(std::string_view name) {
  // The walk's own names first, told apart by their lengths; any other name is tested part by
  // part.
  switch (name.size()) {
    case 4:
      if (name == "type") return kType;
      break;
    case 7:
      if (name == "pattern") return 0;
      break;
    case 9:
      if (name == "maxLength") return kSize;
      if (name == "minLength") return 0;
      break;
    case 10:
      if (name == "whiteSpace") return 0;
      break;
    case 11:
      if (name == "enumeration") return kEnumeration;
      break;
    default:
      break;
  }
  return (contains(name, "type") ? kType : 0) | (contains(name, "enumeration") ? kEnumeration : 0) |
         (contains(name, "maxLength") ? kSize : 0);
}

// kind_of with the answer for the last name kept: the property table stores a name met again
// right after itself once, so a run of equal names shares one text and is judged once.
class KindOf {
 public:
  unsigned char operator()(std::string_view name) {
    if (name.data() != data_ || name.size() != size_) {
      data_ = name.data();
      size_ = name.size();
      kind_ = kind_of(name);
    }
    return kind_;
  }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  unsigned char kind_ = 0;
};

// How far the union judgement is: every member group, opened by a type property, must hold an
// enumeration name. Values holding "UNION" are passed over, and so is the first property and any
// property before the first group. It stops at the first group without one.
struct UnionScan {
  bool first = true;  // the next property is the first one, which is passed over
  bool any_group = false;
  bool group_has_enumeration = false;
  bool refused = false;  // a group had no enumeration: enumerations are off
};

// Goes on with the union judgement over the properties from `p` to `end`.
UnionScan scan_union(UnionScan scan, const Property* p, const Property* const end) {
  // The name of a run of properties that cannot change the answer until the next type: a long
  // enumeration, whose values share one stored name, then costs one comparison a value.
  std::string_view passed;
  KindOf kind_of_cached;
  for (; p != end && !scan.refused; ++p) {
    if (same_stored_text(p->name, passed)) continue;
    if (scan.first) {
      scan.first = false;
      continue;
    }
    // A value is only searched for "UNION" where passing it over would change the answer.
    const unsigned char kind = kind_of_cached(p->name);
    if (kind & kType) {
      passed = {};
      if (contains(p->value, "UNION")) continue;
      if (scan.any_group && !scan.group_has_enumeration) {
        scan.refused = true;
        continue;
      }
      scan.any_group = true;
      scan.group_has_enumeration = (kind & kEnumeration) != 0;
    } else if ((kind & kEnumeration) && scan.any_group && !scan.group_has_enumeration &&
               !contains(p->value, "UNION")) {
      scan.group_has_enumeration = true;
      passed = p->name;
    } else if (!(kind & kEnumeration) || scan.group_has_enumeration || !scan.any_group) {
      passed = p->name;
    }
  }
  return scan;
}

bool any_enumeration(const PropertyTable::Cells& cells) {
  KindOf kind_of_cached;
  return !cells.for_each(
      [&](const Property& p) { return (kind_of_cached(p.name) & kEnumeration) == 0; });
}

}  // namespace

bool SyntaxJudge::writes_data_type(const std::string* type) {
  if (type == nullptr) return false;
  const auto [it, added] = names_element_.try_emplace(type, false);
  if (added) it->second = is_element_name(*type);
  return it->second;
}

// Every member group, opened by a type property, holds an enumeration name.
bool SyntaxJudge::union_keeps_enumerations(const PropertyTable::Cells& cells) {
  UnionScan scan;
  cells.for_each_run([&scan](const Property* first, std::size_t count) {
    scan = scan_union(scan, first, first + count);
    return !scan.refused;
  });
  return !scan.refused && (!scan.any_group || scan.group_has_enumeration);
}

// Neighbouring parameters often have the same type: the last translation is kept.
const std::string* SyntaxJudge::translate_type(std::string_view type) {
  if (last_type_.data() == nullptr || type != last_type_) {
    last_type_ = type;
    last_translation_ = rules_.translate_type(type);
  }
  return last_translation_;
}

SyntaxContent& SyntaxJudge::judge(int index) {
  // One pass over the properties, each judgement made when first needed; once the type is
  // known and nothing more can be added under it, the rest is not read.
  SyntaxContent& content = content_;
  content.type = nullptr;
  content.enumerations.clear();
  content.max_length.reset();
  const PropertyTable::Cells cells = elements_.properties[index];
  int union_keeps = -1;
  bool type_written = false;
  bool enumerations_on = true;
  bool enumerations_judged = false;
  bool size_written = false;
  KindOf kind_of_cached;
  cells.for_each([&](const Property& p) {
    const unsigned char kind = kind_of_cached(p.name);
    const std::string_view value = p.value;
    if (kind & kType) {
      if (value == kUnionMark) {
        if (union_keeps < 0) union_keeps = union_keeps_enumerations(cells) ? 1 : 0;
        if (union_keeps == 0) enumerations_on = false;
        enumerations_judged = true;
      } else if (!type_written) {
        if (!enumerations_judged) enumerations_on = any_enumeration(cells);
        content.type = translate_type(value);
        type_written = true;
      }
    }
    if ((kind & kEnumeration) && enumerations_on && content.type != nullptr) {
      content.enumerations.push_back(value);
    }
    if ((kind & kSize) && !size_written && !enumerations_on) {
      if (content.type != nullptr) content.max_length = value;
      size_written = true;
    }
    return !type_written || (content.type != nullptr && (enumerations_on || !size_written));
  });
  return content;
}

std::optional<std::string_view> value_type_property(const PropertyTable::Cells& cells) {
  std::optional<std::string_view> type;
  KindOf kind_of_cached;
  cells.for_each([&](const Property& p) {
    if ((kind_of_cached(p.name) & kType) == 0 || p.value == kUnionMark) return true;
    type = p.value;
    return false;
  });
  return type;
}

const std::string* SyntaxJudge::data_type(int index) {
  const std::optional<std::string_view> type = value_type_property(elements_.properties[index]);
  return type ? translate_type(*type) : nullptr;
}

void SyntaxKey::grow(std::size_t more) {
  const std::size_t room = std::max(2 * room_, size_ + more + 256);
  std::unique_ptr<char[]> bytes(new char[room]);
  if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
  bytes_ = std::move(bytes);
  room_ = room;
}

void SyntaxKey::put_properties(const PropertyTable::Cells& cells) {
  cells.for_each_run([this](const Property* first, std::size_t count) {
    if (count >= kStretchByPlace) {
      put('S');
      put_place(first);
      put(count);
      return true;
    }
    for (const Property* p = first; p != first + count; ++p) {
      put('P');
      put_text(p->name);
      put_text(p->value);
    }
    return true;
  });
}
