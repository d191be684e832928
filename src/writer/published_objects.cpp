// The published model's objects and parameters and their names, from the default layout.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "messages/messages.h"
#include "tables/tables.h"
#include "util/numerals.h"
#include "util/text.h"
#include "writer/published_model.h"
#include "writer/standard_meaning.h"
#include "writer/standard_names.h"
#include "writer/syntax.h"
#include "writer/writer.h"

namespace published {

// A parameter whose parent path has no object is left out, unless the cap refused that object:
// then the cap's message tells it.
void ModelBuilder::note_parameters_without_object() {
  for (const ModelLayout::Parameter& param : layout_.parameters) {
    if (param.object >= 0) continue;
    const std::string parent = elements_.path_text(param.element).substr(0, param.parent_size);
    notes_.add(param.element, parent + "." + std::string(param.name),
               "left out: no object " + parent + ".");
  }
}

// The findings of --check are those of the default model: its parameters without a data type.
// The parameters of the model are counted as their syntax is judged; here the others.
void ModelBuilder::count_untyped_parameters() {
  for (std::size_t k = 0; k < layout_.parameters.size(); ++k) {
    const ModelLayout::Parameter& param = layout_.parameters[k];
    if (param.held && !judged_[k] && !judge_.writes_data_type(judge_.data_type(param.element))) {
      ++g_findings.untyped_parameters;
    }
  }
}

// The object of the parent path, in `parent`: -1 for the root. False, with the message, when
// the object is left out for want of one.
bool ModelBuilder::find_parent(const ModelLayout::Object& source, std::string& shown, int& parent) {
  if (source.top()) return true;
  if (source.parent < 0) {
    notes_.add(source.element, shown, concat({"left out: no object ", source.parent_path(), "."}));
    return false;
  }
  parent = target_[static_cast<std::size_t>(source.parent)];
  if (parent < 0) {
    const std::string& outer = left_out_shown_[static_cast<std::size_t>(source.parent)];
    shown.assign(outer).append(source.name()).append(".");
    notes_.add(source.element, shown, "left out: inside left-out " + outer);
    return false;
  }
  return true;
}

void ModelBuilder::make_object(std::size_t source) {
  const ModelLayout::Object& s = layout_.objects[source];
  const int i = s.element;
  std::string& shown = shown_;
  shown.assign(s.path).append(".");
  int parent = -1;
  // The object is written unless it returns early: then what its messages named it is kept, so
  // that the messages of the objects inside it name it the same way.
  struct KeepShown {
    std::string& kept;
    const std::string& shown;
    const std::vector<int>& target;
    std::size_t source;
    ~KeepShown() {
      if (target[source] < 0) kept = shown;
    }
  } keep{left_out_shown_[source], shown, target_, source};
  if (!find_parent(s, shown, parent)) return;
  // From here on its messages name the written model: the object it is written in and its own
  // name, or once it stays, its written name.
  if (parent >= 0) {
    shown.assign(model_.objects[static_cast<std::size_t>(parent)].name)
        .append(s.name())
        .append(".");
  }
  if (elements_.path_cut[i]) {
    notes_.add(i, shown, "left out: path cut at 255 bytes");
    return;
  }

  const std::string max_text(elements_.max_occurs[i]);
  std::string_view own = s.name();
  const bool marked = max_text == "unbounded" && ends_with(own, kInstance);
  if (marked) own.remove_suffix(kInstance.size());
  const std::string_view name = format_name(own);
  if (!is_standard_name(name)) {
    notes_.add(i, shown,
               "left out: name " + quote(name) + " does not match the format's name pattern");
    return;
  }
  if (is_unsigned(max_text) && compare_decimal(max_text, "0") == 0) {
    notes_.add(i, shown, "left out: maxEntries " + max_text);
    return;
  }

  // What changes is told only once the object is known to stay.
  std::vector<std::string> changes;
  if (name != own) changes.push_back(concat({"name ", own, " becomes ", name}));
  Entries entries = entries_of(std::string(elements_.min_occurs[i]), max_text, changes);
  if (entries.table && !marked) {
    changes.push_back("maxEntries " + entries.max + ": {i}. added to the name");
  }
  const std::string_view parent_name =
      parent < 0 ? std::string_view() : model_.objects[static_cast<std::size_t>(parent)].name;
  std::string full = concat({parent_name, name, entries.table ? ".{i}." : "."});
  // A name has no more characters than bytes.
  if (full.size() > kMaxNameChars && utf8_chars(full) > kMaxNameChars) {
    notes_.add(i, shown, "left out: name longer than 256 characters");
    return;
  }
  if (documentation_cut(model_.meaning_of(i))) changes.emplace_back(kDocumentationCut);
  for (const std::string& change : changes) notes_.add(i, full, change);
  place_object(source, shown, std::move(full), name, std::move(entries), parent);
}

// Adds default object `source` under its whole name `full`: into the object of that name when
// there is one already, else as a new object.
void ModelBuilder::place_object(std::size_t source, const std::string& shown, std::string full,
                                std::string_view name, Entries entries, int parent) {
  const int i = layout_.objects[source].element;
  if (const int known = object_by_name_.find(full); known >= 0) {
    target_[source] = known;
    model_.objects[static_cast<std::size_t>(known)].sources.push_back(static_cast<int>(source));
    notes_.add(i, shown, "merged into " + full);
    ++g_findings.merged_objects;
    return;
  }
  target_[source] = static_cast<int>(model_.objects.size());
  Object& object = model_.objects.emplace_back();
  object.element = i;
  object.name = std::move(full);
  object_by_name_.add(object.name, target_[source]);
  object.last = name;
  object.min_entries = std::move(entries.min);
  object.max_entries = std::move(entries.max);
  object.table = entries.table;
  object.parent = parent;
  object.sources.push_back(static_cast<int>(source));
}

// Whether the parameter named `name` in `object` has the same schema name and path as
// `element`: one element declared twice in one content model, as a base type and the type
// extending it both may do, whose second declaration adds nothing, or with --complete an
// attribute of an element's name, which the walk reports as a clash.
bool ModelBuilder::declared_again(int object, int element, std::string_view name) const {
  for (const Parameter& held : model_.objects[static_cast<std::size_t>(object)].parameters) {
    if (held.name != name || held.element == 0) continue;
    return elements_.schema_name[held.element] == elements_.schema_name[element] &&
           elements_.path_text(held.element) == elements_.path_text(element);
  }
  return false;
}

// Whether parameter `element` keeps a name of its own in `object`: `name`, or when that repeats
// the element's own name in the schema, which then replaces it. `shown` is the path its
// messages name, its written one once it stays. A name that repeats is a duplicate the model
// resolves, which --check counts, unless a second element of another schema name is left out.
bool ModelBuilder::unrepeated_name(int object, int element, std::string_view own,
                                   std::string_view& name) {
  std::string& shown = shown_;
  const std::string_view written = model_.objects[static_cast<std::size_t>(object)].name;
  const std::string_view formatted = name;
  std::string repeat;
  if (parameter_names_.contains(name, object)) {
    const std::string_view schema_name = format_name(elements_.schema_name[element]);
    if (!is_standard_name(schema_name) || parameter_names_.contains(schema_name, object)) {
      shown.assign(written).append(own);
      if (formatted != own) notes_.add(element, shown, concat({"name ", own, " becomes ", name}));
      notes_.add(element, shown, concat({"left out: name ", name, " repeats"}));
      if (declared_again(object, element, name)) {
        ++g_findings.repeated_declarations;
      } else {
        lost_repeats_.push_back(
            concat({written, own, ": left out, as ", name, " and its schema name ",
                    elements_.schema_name[element], " are both taken in the object"}));
      }
      return false;
    }
    repeat = concat({"name ", name, " repeats: becomes ", schema_name});
    ++g_findings.renamed_repeats;
    name = schema_name;
  }
  shown.assign(written).append(name);
  if (formatted != own) notes_.add(element, shown, concat({"name ", own, " becomes ", formatted}));
  if (!repeat.empty()) notes_.add(element, shown, repeat);
  return true;
}

// standard_name(name), viewing `name` itself where it is the same: the texts of the element
// table and the layout stay as long as the model, and so do the names it keeps.
std::string_view ModelBuilder::format_name(std::string_view name) {
  return keeps_standard_name(name) ? name : keep_name(standard_name(name));
}

void ModelBuilder::add_parameter(Object& object, const ModelLayout::Parameter& source) {
  const int element = source.element;
  const std::string_view own = source.name;
  const int index = static_cast<int>(&object - model_.objects.data());
  std::string& shown = shown_;
  shown.assign(object.name).append(own);
  if (elements_.path_cut[element]) {
    notes_.add(element, shown, "left out: path cut at 255 bytes");
    return;
  }
  std::string_view name = format_name(own);
  if (!is_standard_name(name)) {
    notes_.add(element, shown,
               "left out: name " + quote(name) + " does not match the format's name pattern");
    return;
  }
  if (!unrepeated_name(index, element, own, name)) return;

  Parameter param;
  param.element = element;
  param.name = name;
  param.list = source.list;
  judged_[static_cast<std::size_t>(&source - layout_.parameters.data())] = true;
  make_syntax(param, shown);
  // The units a number's description states, which no other parameter of its syntax shares.
  if (takes_units(param.type)) param.units = units_of(model_.meaning_of(element).description);
  if (documentation_cut(model_.meaning_of(element))) notes_.add(element, shown, kDocumentationCut);
  parameter_names_.insert(param.name, index);
  object.parameters.push_back(std::move(param));
}

std::string_view ModelBuilder::keep_name(std::string name) {
  return model_.names.emplace_back(std::move(name));
}

// Every table is counted by a parameter of its parent, which is added where the schema has none.
void ModelBuilder::add_number_of_entries() {
  for (Object& table : model_.objects) {
    if (!table.table || table.parent < 0) continue;
    Object& parent = model_.objects[static_cast<std::size_t>(table.parent)];
    std::string name = concat({table.last, "NumberOfEntries"});
    if (parameter_names_.contains(name, table.parent)) continue;
    Parameter count;
    count.name = keep_name(std::move(name));
    parameter_names_.insert(count.name, table.parent);
    count.type = "unsignedInt";
    parent.parameters.push_back(std::move(count));
  }
}

namespace {

// Whether `text` calls what it describes a unique key or a local ID, as the schema says of the
// parameter that tells a table's entries apart.
bool names_a_key(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  const auto word_at = [&lower](std::size_t at, std::size_t size) {
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    return (at == 0 || !letter(lower[at - 1])) &&
           (at + size == lower.size() || !letter(lower[at + size]));
  };
  for (const std::string_view phrase : {"unique key", "unique integer key", "local id"}) {
    for (std::size_t at = lower.find(phrase); at != std::string::npos;
         at = lower.find(phrase, at + 1)) {
      if (word_at(at, phrase.size())) return true;
    }
  }
  return false;
}

}  // namespace

// A table keys its entries by each parameter of its own (none of a sub-object) that the
// schema's text calls a unique key or a local ID: the documentation or comments of its element
// or type, or of its value's type.
void ModelBuilder::find_unique_keys() {
  for (Object& object : model_.objects) {
    if (!object.table) continue;
    for (const Parameter& param : object.parameters) {
      if (param.element == 0 || param.list) continue;
      const ElementMeaning& meaning = model_.meaning_of(param.element);
      if (names_a_key(meaning.description) || names_a_key(meaning.value_type_description)) {
        object.unique_keys.push_back(param.name);
        notes_.add(object.element, object.name,
                   concat({"unique key ", param.name, ": the schema calls it one"}));
      }
    }
  }
}

void ModelBuilder::build() {
  note_parameters_without_object();
  judged_.assign(layout_.parameters.size(), false);
  // The objects the cap refused follow all others: the first of them ends the model.
  target_.assign(layout_.objects.size(), -1);
  left_out_shown_.assign(layout_.objects.size(), std::string());
  model_.objects.reserve(layout_.objects.size());
  object_by_name_.reserve(layout_.objects.size());
  for (std::size_t s = 0; s < layout_.objects.size() && !layout_.objects[s].refused; ++s) {
    make_object(s);
  }
  // Each parameter of the layout, and the count of each table, is at most one name.
  parameter_names_.reserve(layout_.parameters.size() + model_.objects.size());
  for (Object& object : model_.objects) {
    std::size_t count = 0;
    for (const int source : object.sources) {
      count += layout_.objects[static_cast<std::size_t>(source)].parameters.size();
    }
    object.parameters.reserve(count);
    for (const int source : object.sources) {
      for (const int param : layout_.objects[static_cast<std::size_t>(source)].parameters) {
        add_parameter(object, layout_.parameters[static_cast<std::size_t>(param)]);
      }
    }
  }
  count_untyped_parameters();
  find_unique_keys();
  add_number_of_entries();
  share_value_lists();
  take_service_shape();
  for (const std::string& details : lost_repeats_) {
    g_findings.duplicate_parameters.push_back(notes_.renamed(details));
  }
}

}  // namespace published
