// The published model's shared value lists, which become data types of the document, and the
// service shape of a root that holds a single table.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tables/meaning.h"
#include "tables/tables.h"
#include "writer/published_model.h"
#include "writer/standard_meaning.h"
#include "writer/standard_names.h"

namespace published {

ShareKey ModelBuilder::shared_list_key(const Parameter& param, bool write_values) const {
  const auto part = [](const std::optional<std::string>& text) {
    return text ? std::string_view(*text) : std::string_view();
  };
  ShareKey key;
  const Facets& facets = model_.facets_of(param);
  const std::array<std::string_view, 4> bounds = {part(facets.min_length), part(facets.max_length),
                                                  part(facets.min_inclusive),
                                                  part(facets.max_inclusive)};
  // The values, size, range and other values allowed make the value set: schema types that
  // have the same one share it.
  if (!write_values) {
    key.type = param.type;
    key.bounds = bounds;
    key.open_values = param.open_values;
    key.patterns = param.patterns;
    key.content = model_.value_lists[static_cast<std::size_t>(param.values)].content;
    return key;
  }
  key.text = concat({param.type, "\n", model_.open_values(param)});
  key.patterns = param.patterns;
  for (const std::string_view value : model_.values_of(param)) key.text.append("\n").append(value);
  key.text.append(concat({"\n\n", bounds[0], "\n", bounds[1], "\n", bounds[2], "\n", bounds[3]}));
  return key;
}

namespace {

// "A", "A and B", "A, B and C", each in the report tool's markup.
std::string listed(const std::vector<std::string_view>& names) {
  std::string text;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k > 0) text += k + 1 == names.size() ? " and " : ", ";
    text += report_words(names[k]);
  }
  return text;
}

}  // namespace

// The schema types whose values `users` hold, each once, in the order met.
std::vector<std::string_view> ModelBuilder::schema_types_of(
    const std::vector<Parameter*>& users) const {
  std::vector<std::string_view> types;
  for (const Parameter* param : users) {
    const std::string_view type = model_.meaning_of(param->element).value_type;
    if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
  }
  return types;
}

// The description of a shared value set: the documentation of the first of its schema types
// that has any, else which type's values they are; then which schema types share it, and of a
// union, its member types.
std::string ModelBuilder::shared_type_description(
    const std::vector<Parameter*>& users, const std::vector<std::string_view>& types) const {
  std::string_view documentation;
  for (const Parameter* param : users) {
    documentation = model_.meaning_of(param->element).value_type_description;
    if (!documentation.empty()) break;
  }
  std::string text = documentation.empty()
                         ? "The values of the schema type " + report_words(types.front()) + "."
                         : report_text(documentation);
  if (types.size() > 1) {
    text += "\n\nThe schema types " + listed(types) + " share these values.";
  }
  const ElementMeaning& first = model_.meaning_of(users.front()->element);
  if (first.union_members != nullptr) {
    text +=
        concat({"\n\nA union of the schema ", first.union_members->size() == 1 ? "type " : "types ",
                listed(*first.union_members), "."});
  }
  return text;
}

// A value set (values, size, range and the other values a union allows) of named schema types
// that more than one parameter holds becomes a data type of the document, named after the first
// of those types, which each of them refers to.
void ModelBuilder::share_value_lists() {
  const auto shares = [this](const Parameter& param) {
    return param.element != 0 && !model_.values_of(param).empty() &&
           !model_.meaning_of(param.element).value_type.empty();
  };
  bool write_values = false;
  for (const Object& object : model_.objects) {
    for (const Parameter& param : object.parameters) {
      if (shares(param) && model_.open_values(param).find('\n') != std::string_view::npos) {
        write_values = true;
      }
    }
  }
  std::unordered_map<ShareKey, std::vector<Parameter*>, ShareKeyHash> users;
  std::vector<const std::vector<Parameter*>*> order;  // the lists in the order first met
  for (Object& object : model_.objects) {
    for (Parameter& param : object.parameters) {
      if (!shares(param)) continue;
      std::vector<Parameter*>& list = users[shared_list_key(param, write_values)];
      if (list.empty()) order.push_back(&list);
      list.push_back(&param);
    }
  }
  std::unordered_set<std::string> names;
  for (const std::vector<Parameter*>* users_of_list : order) {
    const std::vector<Parameter*>& list = *users_of_list;
    if (list.size() < 2) continue;
    const std::vector<std::string_view> types = schema_types_of(list);
    const std::string base = standard_name(types.front());
    if (!is_standard_name(base)) continue;
    // The first schema type of the set whose name is free, else the first's numbered.
    std::string name;
    for (const std::string_view type : types) {
      std::string candidate = standard_name(type);
      if (is_standard_name(candidate) && names.insert(candidate).second) {
        name = std::move(candidate);
        break;
      }
    }
    for (int n = 2; name.empty(); ++n) {
      if (names.insert(base + std::to_string(n)).second) name = base + std::to_string(n);
    }
    DataType type;
    type.name = name;
    type.description = shared_type_description(list, types);
    if (list.front()->open_values >= 0) {
      type.description += "\n\n";
      type.description += model_.open_values(*list.front());
    }
    type.syntax = list.front();
    for (Parameter* param : list) param->data_type = static_cast<int>(model_.data_types.size());
    model_.data_types.push_back(std::move(type));
  }
}

// A root that holds no parameter of the schema and a single table makes a service model:
// named after the table's schema element, which stands at the top of the model with its count
// beside it, every path below keeping its names.
void ModelBuilder::take_service_shape() {
  if (model_.objects.empty() || model_.objects[0].parent >= 0) return;
  const Object& root = model_.objects[0];
  int table = -1;
  for (std::size_t k = 1; k < model_.objects.size(); ++k) {
    if (model_.objects[k].parent != 0) continue;
    if (table >= 0) return;
    table = static_cast<int>(k);
  }
  if (table < 0 || !model_.objects[static_cast<std::size_t>(table)].table) return;
  for (const Parameter& param : root.parameters) {
    if (param.element != 0) return;
  }
  Object& service = model_.objects[static_cast<std::size_t>(table)];
  const std::string_view name = format_name(elements_.schema_name[service.element]);
  if (!is_standard_name(name)) return;
  const std::string old_prefix = service.name;
  const std::string new_prefix = concat({name, ".{i}."});
  const std::size_t new_chars = utf8_chars(new_prefix);
  for (const Object& object : model_.objects) {
    if (object.name.compare(0, old_prefix.size(), old_prefix) != 0) continue;
    // The rest of the name has no more characters than bytes.
    const std::string_view rest = std::string_view(object.name).substr(old_prefix.size());
    if (rest.size() + new_chars > kMaxNameChars && utf8_chars(rest) + new_chars > kMaxNameChars) {
      return;
    }
  }
  for (Object& object : model_.objects) {
    if (object.name.compare(0, old_prefix.size(), old_prefix) == 0) {
      object.name.replace(0, old_prefix.size(), new_prefix);
    }
  }
  Parameter count;
  count.name = keep_name(concat({name, "NumberOfEntries"}));
  count.type = "unsignedInt";
  model_.parameters.push_back(std::move(count));
  notes_.rename(old_prefix, new_prefix);
  service.last = name;
  service.parent = -1;
  model_.name = std::string(name);
  model_.root = -1;
}

std::string_view PublishedModel::open_values(const Parameter& param) const {
  return param.open_values < 0 ? std::string_view()
                               : *sentence_texts[static_cast<std::size_t>(param.open_values)];
}

const Facets& PublishedModel::facets_of(const Parameter& param) const {
  static const Facets kNone;
  return param.facets < 0 ? kNone : facets[static_cast<std::size_t>(param.facets)];
}

const std::vector<std::string>& PublishedModel::patterns_of(const Parameter& param) const {
  static const std::vector<std::string> kNone;
  return param.patterns < 0 ? kNone : pattern_lists[static_cast<std::size_t>(param.patterns)];
}

const std::vector<std::string_view>& PublishedModel::values_of(const Parameter& param) const {
  static const std::vector<std::string_view> kNone;
  return param.values < 0 ? kNone : value_lists[static_cast<std::size_t>(param.values)].values;
}

const ElementMeaning& PublishedModel::meaning_of(int element) const {
  static const ElementMeaning kNone;
  const auto row = static_cast<std::size_t>(element);
  return element > 0 && row < meaning.elements.size() ? meaning.elements[row] : kNone;
}

}  // namespace published
