// The published model's syntaxes: data types, value lists, sizes and ranges.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "messages/messages.h"
#include "tables/meaning.h"
#include "tables/tables.h"
#include "util/numerals.h"
#include "util/text.h"
#include "writer/published_model.h"
#include "writer/standard_meaning.h"
#include "writer/standard_names.h"
#include "writer/syntax.h"

namespace published {

// A syntax follows from the element's properties, the value its meaning record holds (union,
// union values, facets) and whether the parameter is a list: the parameters of one key take the
// syntax made for the first, and each tells the messages that making it told.
void ModelBuilder::make_syntax(Parameter& param, const std::string& path) {
  const ElementMeaning& meaning = model_.meaning_of(param.element);
  syntax_key_.clear();
  syntax_key_.put(param.list);
  syntax_key_.put(meaning.is_union);
  syntax_key_.put_place(meaning.union_values);
  syntax_key_.put_place(&meaning.facets.get());
  syntax_key_.put_properties(elements_.properties[param.element]);
  int found = syntax_memo_.find(syntax_key_);
  if (found < 0) {
    MadeSyntax made;
    {
      const Notes::Recording recording(notes_, made.notes);
      made.untyped = judge_syntax(param, path);
    }
    made.syntax = param;
    found = static_cast<int>(made_syntaxes_.size());
    made_syntaxes_.push_back(std::move(made));
    syntax_memo_.add(syntax_key_, found);
  } else {
    const MadeSyntax& made = made_syntaxes_[static_cast<std::size_t>(found)];
    static_cast<ParameterSyntax&>(param) = made.syntax;
    for (const std::string& note : made.notes) notes_.add(param.element, path, note);
  }
  if (made_syntaxes_[static_cast<std::size_t>(found)].untyped) ++g_findings.untyped_parameters;
}

// Makes the syntax of `param` from its element; true when it counts as a parameter without a
// data type.
bool ModelBuilder::judge_syntax(Parameter& param, const std::string& path) {
  SyntaxContent& content = judge_.judge(param.element);
  const bool untyped = !judge_.writes_data_type(content);
  choose_data_type(param, content, path);
  const ElementMeaning& meaning = model_.meaning_of(param.element);
  if (meaning.is_union && meaning.union_values != nullptr) {
    // A union's value list is its members' enumerations; the members without any allow more.
    content.max_length.reset();
    param.open_values = open_values_of(meaning);
    add_enumerations(param, *meaning.union_values, path);
    add_patterns(param, meaning);
  } else {
    add_enumerations(param, content.enumerations, path);
  }
  if (model_.values_of(param).empty()) add_size(param, content, path);
  add_range(param, path);
  return untyped;
}

// The number of the sentence on the other values that the union of `meaning` allows, or -1
// when it says nothing.
int ModelBuilder::open_values_of(const ElementMeaning& meaning) {
  const auto same = [](const OpenMember& a, const OpenMember& b) {
    return a.type == b.type && a.patterns == b.patterns;
  };
  const void* list = meaning.union_values->front().data();
  const auto [first, last] = sentences_by_list_.equal_range(list);
  for (auto it = first; it != last; ++it) {
    const OpenSentence& sentence = open_sentences_[static_cast<std::size_t>(it->second)];
    const std::vector<OpenMember>& members = sentence.meaning->facets.get().open_members;
    const std::vector<OpenMember>& own = meaning.facets.get().open_members;
    if (std::equal(members.begin(), members.end(), own.begin(), own.end(), same)) {
      return sentence.number;
    }
  }
  std::string text = open_members_sentence(meaning);
  int number = -1;
  if (!text.empty()) {
    const auto [it, added] = model_.sentence_by_text.try_emplace(
        std::move(text), static_cast<int>(model_.sentence_texts.size()));
    if (added) model_.sentence_texts.push_back(&it->first);
    number = it->second;
  }
  sentences_by_list_.emplace(list, static_cast<int>(open_sentences_.size()));
  open_sentences_.push_back({&meaning, number});
  return number;
}

namespace {

// `value` as an XML Schema regular expression that matches it alone: its metacharacters
// escaped.
void append_literal(std::string& out, std::string_view value) {
  for (const char c : value) {
    if (std::string_view("\\|.?*+(){}[]-^").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
}

}  // namespace

// A string union of listed values and members of patterns allows what the patterns match
// beside the list: the format reads them as pattern facets, and its report tool wants every
// listed value to match one, so one more pattern matches exactly the listed values. A pattern
// the report tool cannot read stays in the description's sentence.
void ModelBuilder::add_patterns(Parameter& param, const ElementMeaning& meaning) {
  const std::vector<std::string_view>& values = model_.values_of(param);
  if (param.type != "string" || values.empty()) return;
  std::vector<std::string> patterns;
  for (const OpenMember& member : meaning.facets.get().open_members) {
    for (const std::string& pattern : member.patterns) {
      if (report_reads_pattern(pattern) &&
          std::find(patterns.begin(), patterns.end(), pattern) == patterns.end()) {
        patterns.push_back(pattern);
      }
    }
  }
  if (patterns.empty()) return;
  std::string listed;
  for (const std::string_view value : values) {
    if (!listed.empty()) listed += '|';
    append_literal(listed, value);
  }
  patterns.push_back(std::move(listed));
  std::string text;
  for (const std::string& pattern : patterns) text.append(pattern).append(1, '\0');
  const auto [it, added] = model_.patterns_by_text.try_emplace(
      std::move(text), static_cast<int>(model_.pattern_lists.size()));
  if (added) model_.pattern_lists.push_back(std::move(patterns));
  param.patterns = it->second;
}

// The range a numeric parameter takes from its facets and built-in type; an int or long with
// no negative value becomes unsigned.
void ModelBuilder::add_range(Parameter& param, const std::string& path) {
  const int i = param.element;
  const ElementMeaning& meaning = model_.meaning_of(i);
  const ValueFacets& bounds = meaning.facets.get();
  if (!takes_range(param.type) && !bounds.min && !bounds.max) return;  // nothing to say
  const std::string_view schema_type =
      value_type_property(elements_.properties[i]).value_or(std::string_view());
  const NumericRange range = numeric_range(param.type, schema_type, meaning);
  if (range.type != param.type) {
    notes_.add(i, path, "data type " + param.type + " becomes " + range.type);
    param.type = range.type;
  }
  for (const std::string& what : range.changed) notes_.add(i, path, what);
  for (const std::string& what : range.left_out) notes_.add(i, path, "left out: " + what);
  if (!range.min_inclusive && !range.max_inclusive && range.sentences.empty()) return;
  Facets& facets = facets_for(param);
  facets.min_inclusive = range.min_inclusive;
  facets.max_inclusive = range.max_inclusive;
  for (const std::string& sentence : range.sentences) {
    facets.range_sentences += "\n\n";
    facets.range_sentences += sentence;
  }
}

// standard_data_type of a translated type: a run translates to a few types, each kept by the
// rules in one place.
const char* ModelBuilder::format_type_of(const std::string* type) {
  const auto [it, added] = format_types_.try_emplace(type, nullptr);
  if (added) it->second = standard_data_type(*type);
  return it->second;
}

void ModelBuilder::choose_data_type(Parameter& param, const SyntaxContent& content,
                                    const std::string& path) {
  const int i = param.element;
  if (content.type == nullptr) {
    param.type = "string";
    notes_.add(i, path, "no data type: string");
  } else if (const char* type = format_type_of(content.type)) {
    param.type = type;
    if (param.type != *content.type) {
      notes_.add(i, path, "data type " + *content.type + " becomes " + param.type);
    }
  } else {
    param.type = "string";
    notes_.add(i, path, "data type " + quote(*content.type) + " is not in the format: string");
  }
  model_.date_time = model_.date_time || param.type == "dateTime";
}

void ModelBuilder::add_enumerations(Parameter& param,
                                    const std::vector<std::string_view>& enumerations,
                                    const std::string& path) {
  if (enumerations.empty()) return;
  param.values = value_list(enumerations, param.type == "string", param.list);
  for (const std::string& note : model_.value_lists[static_cast<std::size_t>(param.values)].notes) {
    notes_.add(param.element, path, note);
  }
}

// The value list made from `raw` for a parameter of data type string or another one
// (`under_string`), a list or not: the one made already from the same stored texts, or a new one.
int ModelBuilder::value_list(const std::vector<std::string_view>& raw, bool under_string,
                             bool list) {
  const std::size_t hash = std::hash<const void*>()(raw.front().data()) ^
                           (std::hash<const void*>()(raw.back().data()) * 31) ^
                           (raw.size() * 4 + (under_string ? 2 : 0) + (list ? 1 : 0));
  const auto [first, last] = lists_by_raw_.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    const ValueList& known = model_.value_lists[static_cast<std::size_t>(it->second)];
    if (known.under_string == under_string && known.list == list &&
        std::equal(known.raw.begin(), known.raw.end(), raw.begin(), raw.end(), same_stored_text)) {
      return it->second;
    }
  }
  const int index = static_cast<int>(model_.value_lists.size());
  lists_by_raw_.emplace(hash, index);
  ValueList& made = model_.value_lists.emplace_back();
  made.raw = raw;
  made.under_string = under_string;
  made.list = list;
  filter_values(made);

  std::size_t values_hash = made.values.size();
  for (const std::string_view value : made.values) {
    values_hash = values_hash * 31 + text_hash(value);
  }
  made.content = index;
  const auto [same_first, same_last] = lists_by_values_.equal_range(values_hash);
  for (auto it = same_first; it != same_last; ++it) {
    const ValueList& known = model_.value_lists[static_cast<std::size_t>(it->second)];
    if (known.values == made.values) {
      made.content = known.content;
      return index;
    }
  }
  lists_by_values_.emplace(values_hash, index);
  return index;
}

// The values of `list` that the format holds, each once, and the messages on the others.
void ModelBuilder::filter_values(ValueList& list) const {
  TextSet values;  // views of the element table's texts
  values.reserve(list.raw.size());
  list.values.reserve(list.raw.size());
  for (const std::string_view raw : list.raw) {
    const std::string_view value = raw.data();  // the text up to its terminator, as by default
    if (!list.under_string) {
      list.notes.push_back("left out: enumeration " + quote(value) + " (only under string)");
      continue;
    }
    const std::string_view trimmed = trim_xml_space(value);
    if (trimmed.find('\n') != std::string_view::npos ||
        trimmed.find('\r') != std::string_view::npos) {
      list.notes.push_back("left out: enumeration " + quote(value) + " holds a line break");
      continue;
    }
    if (trimmed.size() != value.size()) {
      list.notes.push_back("enumeration " + quote(value) + " trimmed to " + quote(trimmed));
    }
    if (trimmed.empty() && list.list) {
      list.notes.push_back("left out: enumeration " + quote(trimmed) + " (empty, of a list)");
      continue;
    }
    if (trimmed.find("{{") != std::string_view::npos) {
      list.notes.push_back("left out: enumeration " + quote(trimmed) +
                           " (the report tool would read {{ as a macro)");
      continue;
    }
    if (!values.insert(trimmed)) {
      list.notes.push_back("left out: enumeration " + quote(trimmed) + " repeats");
      continue;
    }
    list.values.emplace_back(trimmed);
  }
}

Facets& ModelBuilder::facets_for(Parameter& param) {
  if (param.facets < 0) {
    param.facets = static_cast<int>(model_.facets.size());
    model_.facets.emplace_back();
  }
  return model_.facets[static_cast<std::size_t>(param.facets)];
}

void ModelBuilder::add_size(Parameter& param, const SyntaxContent& content,
                            const std::string& path) {
  const ElementMeaning& meaning = model_.meaning_of(param.element);
  if (meaning.facets.get().min_length && takes_size(param.type)) {
    if (is_unsigned(*meaning.facets.get().min_length) &&
        compare_decimal(*meaning.facets.get().min_length, "0") > 0) {
      facets_for(param).min_length = *meaning.facets.get().min_length;
    } else if (!is_unsigned(*meaning.facets.get().min_length)) {
      notes_.add(param.element, path,
                 "left out: size minLength " + quote(*meaning.facets.get().min_length) +
                     " (not an unsigned integer)");
    }
  }
  std::optional<std::string_view> max_length;
  if (content.max_length) max_length = content.max_length->data();
  if (!max_length && meaning.facets.get().length) max_length = *meaning.facets.get().length;
  if (!max_length) return;
  const std::string_view value = *max_length;
  if (!takes_size(param.type)) {
    notes_.add(
        param.element, path,
        "left out: size maxLength " + quote(value) + " (only under string, base64 and hexBinary)");
  } else if (!is_unsigned(value)) {
    notes_.add(param.element, path,
               "left out: size maxLength " + quote(value) + " (not an unsigned integer)");
  } else {
    facets_for(param).max_length = std::string(value);
  }
}

}  // namespace published
