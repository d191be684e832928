// The data model in the published CWMP format (DM Schema 1-9 with the DMR report annotations),
// built from the element table beside the default model. Every name or value that the format
// makes this writer change, and everything it leaves out, is told on standard error as
// "standard: PATH: WHAT", PATH being the item's path in the default model.
#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "messages/messages.h"
#include "rules/rules.h"
#include "tables/meaning.h"
#include "tables/tables.h"
#include "util/fixed_names.h"
#include "util/numerals.h"
#include "util/text.h"
#include "writer/standard_meaning.h"
#include "writer/standard_names.h"
#include "writer/syntax.h"
#include "writer/syntax_memo.h"
#include "writer/writer.h"
#include "writer/xml_writer.h"

namespace {

constexpr const char* kDmNamespace = "urn:broadband-forum-org:cwmp:datamodel-1-9";
constexpr const char* kDmrNamespace = "urn:broadband-forum-org:cwmp:datamodel-report-1-0";
constexpr const char* kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";
// Where the two schemas are published; written into the document, never read from there.
constexpr const char* kSchemaLocation =
    "urn:broadband-forum-org:cwmp:datamodel-1-9 "
    "https://www.broadband-forum.org/cwmp/cwmp-datamodel-1-9.xsd "
    "urn:broadband-forum-org:cwmp:datamodel-report-1-0 "
    "https://www.broadband-forum.org/cwmp/cwmp-datamodel-report-1-0.xsd";
constexpr const char* kDocumentUri = "urn:xsd2cwmp:PrintServices";
constexpr const char* kModelVersion = ":1.0";
constexpr std::string_view kInstance = ".{i}";

// ---- Messages -------------------------------------------------------------------------------

/// The messages of one run, each tied to the element it is about. They are printed in element
/// order, so that they follow the element list, and each text once: where the element that
/// first meets it in that order does, by the order of adding among the messages of one element.
/// A text added again is kept once, with the earliest of those places.
class Notes {
 public:
  void add(int element, std::string_view path, std::string_view what) {
    if (recording_ != nullptr) recording_->emplace_back(what);
    text_.assign(path).append(": ").append(what);
    const std::size_t order = added_++;
    const auto [seen, fresh] = index_.try_emplace(text_, notes_.size());
    if (fresh) {
      notes_.push_back({element, order, seen->first});
      return;
    }
    Note& note = notes_[seen->second];
    if (element < note.element) {
      note.element = element;
      note.order = order;
    }
  }
  /// While it lives, what each message says is also copied, in order, into a list.
  class Recording {
   public:
    Recording(Notes& notes, std::vector<std::string>& into) : notes_(notes) {
      notes_.recording_ = &into;
    }
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;
    ~Recording() { notes_.recording_ = nullptr; }

   private:
    Notes& notes_;
  };

  void print_all() {
    if (notes_.empty()) return;
    std::sort(notes_.begin(), notes_.end(), [](const Note& a, const Note& b) {
      return a.element != b.element ? a.element < b.element : a.order < b.order;
    });
    end_open_line(stderr);  // after what standard output holds, on a line of its own
    // Standard error takes each print at once: the lines go in batches, each in one write.
    constexpr std::size_t kBatchBytes = std::size_t{64} * 1024;
    std::string lines;
    const auto write = [&lines] {
      write_lines(stderr, lines);
      lines.clear();
    };
    for (const Note& note : notes_) {
      lines.append("standard: ").append(single_line(note.text)).append("\n");
      if (lines.size() >= kBatchBytes) write();
    }
    write();
  }

 private:
  struct Note {
    int element;
    std::size_t order;      // when it was added, first at its element
    std::string_view text;  // the key of `index_`, which stays where it is
  };
  std::string text_;                                              // the text being added
  std::unordered_map<std::string, std::size_t, TextHash> index_;  // each text, with its note
  std::vector<Note> notes_;
  std::size_t added_ = 0;
  std::vector<std::string>* recording_ = nullptr;  // where a Recording copies them
};

/// A schema text in double quotes, control characters escaped so that a message stays one line.
std::string quote(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      quoted += "\\n";
    } else if (c == '\r') {
      quoted += "\\r";
    } else if (c == '\t') {
      quoted += "\\t";
    } else if (byte < 0x20 || c == '"' || c == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// ---- Values ---------------------------------------------------------------------------------

constexpr std::size_t kMaxDigits = 18;  // the largest count a consumer is sure to hold

// Digits only, of a value below 10^18: what the format and its consumers take as a count.
bool is_unsigned(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), is_ascii_digit)) {
    return false;
  }
  const std::size_t first = text.find_first_not_of('0');
  return first == std::string_view::npos || text.size() - first <= kMaxDigits;
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool takes_size(std::string_view type) {
  return type == "string" || type == "base64" || type == "hexBinary";
}

// Whether standard_name gives `name` back as it is: no "-" or "_", no lower-case first letter.
bool keeps_standard_name(std::string_view name) {
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') return false;
  return std::none_of(name.begin(), name.end(), [](char c) { return c == '-' || c == '_'; });
}

std::string concat(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (const std::string_view part : parts) size += part.size();
  std::string text;
  text.reserve(size);
  for (const std::string_view part : parts) text += part;
  return text;
}

// ---- The model ------------------------------------------------------------------------------

// Its description is made as it is written: the schema's documentation of its element, or the
// sentence of "{{numentries}}" for a count, then what the syntax adds.
/// What a parameter's syntax is made of: the parameters of one syntax key share it.
struct ParameterSyntax {
  std::string type;
  int values = -1;       // its value list, an index of the model's value lists; -1: none
  int facets = -1;       // its size and range, an index of the model's facets; -1: none
  int open_values = -1;  // the sentence on the values a union allows beside its list; -1: none
};

struct Parameter : ParameterSyntax {
  int element = 0;        // 0 for a NumberOfEntries parameter that the format asks for
  std::string_view name;  // held by the model's names
  bool list = false;
  int data_type = -1;  // the document's data type the syntax refers to; -1: written here
};

/// The size and range of a parameter's syntax and what its description says of the range: kept
/// beside the parameters, since few have any.
struct Facets {
  std::optional<std::string> min_length;
  std::optional<std::string> max_length;
  std::optional<std::string> min_inclusive;
  std::optional<std::string> max_inclusive;
  std::string range_sentences;  // each after "\n\n"
};

/// The values that the parameters of one enumeration list of the element table hold, with what
/// the messages say of the values left out or changed. Most parameters share their list with
/// others (a restriction of a shared type is stored once), so it is worked out once for them.
struct ValueList {
  std::vector<std::string_view> raw;     // the enumerations it is made from
  bool under_string = false;             // the parameter's data type is string
  bool list = false;                     // the parameter is a list
  std::vector<std::string_view> values;  // the values written, views of the element table's texts
  std::vector<std::string> notes;        // each message without the path before it, in order
  int content = 0;                       // the same number for lists that hold the same values
};

/// The key under which parameters share a value list: the named type and the whole syntax, the
/// sentence on other values and the values told by the numbers of their texts. Where the type's
/// name or that sentence holds a line break, `text` holds all of it instead, one part a line,
/// the other members left empty: as one text, keys whose parts differ can be equal.
struct ShareKey {
  std::string_view value_type;
  std::string_view type;
  std::array<std::string_view, 4> bounds;  // minLength, maxLength, minInclusive, maxInclusive
  int open_values = -1;
  int content = -1;
  std::string text;

  bool operator==(const ShareKey& other) const {
    return value_type == other.value_type && type == other.type && bounds == other.bounds &&
           open_values == other.open_values && content == other.content && text == other.text;
  }
};

// Hashes what tells most lists apart: the type's name, the values and `text`. The syntax, the
// bounds and the sentence on other values are left to equality, which alone tells apart keys
// that differ only there (one type's list both with and without other values allowed).
struct ShareKeyHash {
  std::size_t operator()(const ShareKey& key) const {
    const std::size_t h = text_hash(key.value_type) ^ (text_hash(key.text) * 31);
    return h * 31 + static_cast<std::size_t>(key.content);
  }
};

/// The syntax made for the first parameter of its key, which the others of that key take.
struct MadeSyntax {
  ParameterSyntax syntax;
  bool untyped = false;            // the parameter counts as one without a data type
  std::vector<std::string> notes;  // what each message it met says, in order
};

/// A value list that several parameters share, written once as a data type of the document.
struct DataType {
  std::string name;
  std::string description;
  const Parameter* syntax;  // the first parameter of the list, whose syntax it holds
};

struct Object {
  int element = 0;
  std::string name;       // the whole name, ending in "."
  std::string_view last;  // its last component, without the instance mark, as the format names it
  std::string min_entries;
  std::string max_entries;
  bool table = false;
  int parent = -1;           // index of the parent object; -1 for the root
  std::vector<int> sources;  // the default objects merged into it, itself first
  std::vector<Parameter> parameters;
};

/// The entries of an object as the format can hold them.
struct Entries {
  std::string min;
  std::string max;
  bool table = false;  // more than one entry: the object is a table
};

// The note of a description whose documentation was cut to the bound of one description.
constexpr const char* kDocumentationCut = "documentation cut to 4000000 bytes";
static_assert(kMaxDocumentationBytes == 4'000'000, "the note names the bound");

bool documentation_cut(const ElementMeaning& meaning) {
  return meaning.description_cut || meaning.value_type_description_cut;
}

// The entries the format can hold for the occurrence texts `min_text` and `max_text`; each
// change they need is added to `changes`.
Entries entries_of(const std::string& min_text, const std::string& max_text,
                   std::vector<std::string>& changes) {
  Entries entries{min_text.empty() ? "1" : min_text, max_text.empty() ? "1" : max_text};
  if (!is_unsigned(entries.min)) {
    changes.push_back("minEntries " + quote(entries.min) + " becomes 0");
    entries.min = "0";
  }
  if (entries.max != "unbounded" && !is_unsigned(entries.max)) {
    changes.push_back("maxEntries " + quote(entries.max) + " becomes unbounded");
    entries.max = "unbounded";
  }
  if (entries.max != "unbounded" && compare_decimal(entries.min, entries.max) > 0) {
    changes.push_back("minEntries " + entries.min + " lowered to maxEntries " + entries.max);
    entries.min = entries.max;
  }
  entries.table = entries.max == "unbounded" || compare_decimal(entries.max, "1") > 0;
  return entries;
}

class StandardModel {
 public:
  StandardModel(const ElementTable& elements, const ModelLayout& layout, const RuleSet& rules,
                const SchemaMeaning& meaning)
      : elements_(elements), layout_(layout), meaning_(meaning), judge_(elements, rules) {}
  void build();
  void write(XmlWriter& out);
  void print_notes() { notes_.print_all(); }

 private:
  void note_parameters_without_object();
  void count_untyped_parameters();
  void make_object(std::size_t source);
  bool find_parent(const ModelLayout::Object& source, const std::string& shown, int& parent);
  void place_object(std::size_t source, const std::string& shown, std::string full,
                    std::string_view name, Entries entries, int parent);
  void add_parameter(Object& object, const ModelLayout::Parameter& source);
  bool unrepeated_name(int object, int element, const std::string& shown, std::string_view& name);
  std::string_view format_name(std::string_view name);
  std::string_view keep_name(std::string name);
  void make_syntax(Parameter& param, const std::string& path);
  bool judge_syntax(Parameter& param, const std::string& path);
  void choose_data_type(Parameter& param, const SyntaxContent& content, const std::string& path);
  const char* format_type_of(const std::string* type);
  int open_values_of(const ElementMeaning& meaning);
  std::string_view open_values(const Parameter& param) const;
  void add_enumerations(Parameter& param, const std::vector<std::string_view>& enumerations,
                        const std::string& path);
  int value_list(const std::vector<std::string_view>& raw, bool under_string, bool list);
  void filter_values(ValueList& list) const;
  const std::vector<std::string_view>& values_of(const Parameter& param) const;
  const Facets& facets_of(const Parameter& param) const;
  Facets& facets_for(Parameter& param);
  void add_size(Parameter& param, const SyntaxContent& content, const std::string& path);
  void add_range(Parameter& param, const std::string& path);
  void add_number_of_entries();
  void share_value_lists();
  void take_service_shape();

  const ElementMeaning& meaning_of(int element) const;
  void add_description(std::string& text, int element) const;
  ShareKey shared_list_key(const ElementMeaning& meaning, const Parameter& param,
                           bool write_values) const;
  std::string document_description() const;
  void write_data_types(XmlWriter& out) const;
  void write_bibliography(XmlWriter& out) const;
  void write_object(XmlWriter& out, const Object& object);
  void write_parameter(XmlWriter& out, const Parameter& param);
  void write_syntax_type(XmlWriter& out, const Parameter& param) const;

  const ElementTable& elements_;
  const ModelLayout& layout_;
  const SchemaMeaning& meaning_;
  std::vector<DataType> data_types_;
  std::string model_name_ = kRootName;
  int root_ = 0;  // the root object, or -1 when the model holds the service table at its top
  std::vector<Parameter> model_parameters_;
  Notes notes_;
  std::vector<int> target_;  // for each default object, the object it became or was merged into
  std::vector<Object> objects_;
  // The objects by their whole names, which it views: objects_ has room for all from the start,
  // so the names stay where they are while it is used.
  std::unordered_map<std::string_view, int, TextHash> object_by_name_;
  bool date_time_ = false;
  std::deque<std::string> names_;  // the parameters' names; a deque never moves them
  TextSet parameter_names_;        // the names of each object's parameters, by object
  std::vector<ValueList> value_lists_;
  std::vector<Facets> facets_;
  std::unordered_multimap<std::size_t, int> lists_by_raw_;     // value lists by hash of `raw`
  std::unordered_multimap<std::size_t, int> lists_by_values_;  // by hash of `values`
  // The sentences on a union's other values, each with the meaning it was made from: elements
  // of one union type share its value list, so it finds the sentence made for the first.
  struct OpenSentence {
    const ElementMeaning* meaning;
    int number;  // of its text, -1 for none
  };
  std::vector<OpenSentence> open_sentences_;
  std::unordered_multimap<const void*, int> sentences_by_list_;
  // The sentences by their texts, and their texts by number: a text is kept once, so that its
  // number tells it apart.
  std::unordered_map<std::string, int, TextHash> sentence_by_text_;
  std::vector<const std::string*> sentence_texts_;
  std::vector<bool> judged_;  // for each layout parameter: its syntax was judged and counted
  SyntaxJudge judge_;
  SyntaxKey syntax_key_;  // of the parameter being made
  SyntaxMemo syntax_memo_;
  std::vector<MadeSyntax> made_syntaxes_;
  std::unordered_map<const std::string*, const char*> format_types_;  // by translated type
  std::string text_;   // the description being written
  std::string shown_;  // the path of the item being made, as its messages show it
};

// A parameter whose parent path has no object is left out, unless the cap refused that object:
// then the cap's message tells it.
void StandardModel::note_parameters_without_object() {
  for (const ModelLayout::Parameter& param : layout_.parameters) {
    if (param.object >= 0) continue;
    const std::string parent = elements_.path_text(param.element).substr(0, param.parent_size);
    notes_.add(param.element, parent + "." + std::string(param.name),
               "left out: no object " + parent + ".");
  }
}

// The findings of --check are those of the default model: its parameters without a data type.
// The parameters of the model are counted as their syntax is judged; here the others.
void StandardModel::count_untyped_parameters() {
  for (std::size_t k = 0; k < layout_.parameters.size(); ++k) {
    const ModelLayout::Parameter& param = layout_.parameters[k];
    if (param.held && !judged_[k] && !judge_.writes_data_type(judge_.data_type(param.element))) {
      ++g_findings.untyped_parameters;
    }
  }
}

// The object of the parent path, in `parent`: -1 for the root. False, with the message, when
// the object is left out for want of one.
bool StandardModel::find_parent(const ModelLayout::Object& source, const std::string& shown,
                                int& parent) {
  if (source.top()) return true;
  if (source.parent < 0) {
    notes_.add(source.element, shown, concat({"left out: no object ", source.parent_path(), "."}));
    return false;
  }
  parent = target_[static_cast<std::size_t>(source.parent)];
  if (parent < 0) {
    notes_.add(source.element, shown,
               concat({"left out: inside left-out ", source.parent_path(), "."}));
    return false;
  }
  return true;
}

void StandardModel::make_object(std::size_t source) {
  const ModelLayout::Object& s = layout_.objects[source];
  const int i = s.element;
  std::string& shown = shown_;
  shown.assign(s.path).append(".");
  int parent = -1;
  if (!find_parent(s, shown, parent)) return;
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
      parent < 0 ? std::string_view() : objects_[static_cast<std::size_t>(parent)].name;
  std::string full = concat({parent_name, name, entries.table ? ".{i}." : "."});
  // A name has no more characters than bytes.
  if (full.size() > kMaxNameChars && utf8_chars(full) > kMaxNameChars) {
    notes_.add(i, shown, "left out: name longer than 256 characters");
    return;
  }
  if (documentation_cut(meaning_of(i))) changes.emplace_back(kDocumentationCut);
  for (const std::string& change : changes) notes_.add(i, shown, change);
  place_object(source, shown, std::move(full), name, std::move(entries), parent);
}

// Adds default object `source` under its whole name `full`: into the object of that name when
// there is one already, else as a new object.
void StandardModel::place_object(std::size_t source, const std::string& shown, std::string full,
                                 std::string_view name, Entries entries, int parent) {
  const int i = layout_.objects[source].element;
  if (const auto it = object_by_name_.find(full); it != object_by_name_.end()) {
    target_[source] = it->second;
    objects_[static_cast<std::size_t>(it->second)].sources.push_back(static_cast<int>(source));
    notes_.add(i, shown, "merged into " + full);
    return;
  }
  target_[source] = static_cast<int>(objects_.size());
  Object& object = objects_.emplace_back();
  object.element = i;
  object.name = std::move(full);
  object_by_name_.emplace(object.name, target_[source]);
  object.last = name;
  object.min_entries = std::move(entries.min);
  object.max_entries = std::move(entries.max);
  object.table = entries.table;
  object.parent = parent;
  object.sources.push_back(static_cast<int>(source));
}

// Whether parameter `element` keeps a name of its own in `object`: `name`, or when that repeats
// the element's own name in the schema, which then replaces it.
bool StandardModel::unrepeated_name(int object, int element, const std::string& shown,
                                    std::string_view& name) {
  if (!parameter_names_.contains(name, object)) return true;
  const std::string_view schema_name = format_name(elements_.schema_name[element]);
  if (!is_standard_name(schema_name) || parameter_names_.contains(schema_name, object)) {
    notes_.add(element, shown, concat({"left out: name ", name, " repeats"}));
    return false;
  }
  notes_.add(element, shown, concat({"name ", name, " repeats: becomes ", schema_name}));
  name = schema_name;
  return true;
}

// standard_name(name), viewing `name` itself where it is the same: the texts of the element
// table and the layout stay as long as the model, and so do the names it keeps.
std::string_view StandardModel::format_name(std::string_view name) {
  return keeps_standard_name(name) ? name : keep_name(standard_name(name));
}

void StandardModel::add_parameter(Object& object, const ModelLayout::Parameter& source) {
  const int element = source.element;
  const std::string_view own = source.name;
  std::string& shown = shown_;
  shown.assign(layout_.objects[static_cast<std::size_t>(source.object)].path)
      .append(".")
      .append(own);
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
  if (name != own) notes_.add(element, shown, concat({"name ", own, " becomes ", name}));
  const int index = static_cast<int>(&object - objects_.data());
  if (!unrepeated_name(index, element, shown, name)) return;

  Parameter param;
  param.element = element;
  param.name = name;
  param.list = source.list;
  judged_[static_cast<std::size_t>(&source - layout_.parameters.data())] = true;
  make_syntax(param, shown);
  if (documentation_cut(meaning_of(element))) notes_.add(element, shown, kDocumentationCut);
  parameter_names_.insert(param.name, index);
  object.parameters.push_back(std::move(param));
}

std::string_view StandardModel::keep_name(std::string name) {
  return names_.emplace_back(std::move(name));
}

// A syntax follows from the element's properties, the value its meaning record holds (union,
// union values, facets) and whether the parameter is a list: the parameters of one key take the
// syntax made for the first, and each tells the messages that making it told.
void StandardModel::make_syntax(Parameter& param, const std::string& path) {
  const ElementMeaning& meaning = meaning_of(param.element);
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
bool StandardModel::judge_syntax(Parameter& param, const std::string& path) {
  SyntaxContent& content = judge_.judge(param.element);
  const bool untyped = !judge_.writes_data_type(content);
  choose_data_type(param, content, path);
  const ElementMeaning& meaning = meaning_of(param.element);
  if (meaning.is_union && meaning.union_values != nullptr) {
    // A union's value list is its members' enumerations; the members without any allow more.
    content.max_length.reset();
    param.open_values = open_values_of(meaning);
    add_enumerations(param, *meaning.union_values, path);
  } else {
    add_enumerations(param, content.enumerations, path);
  }
  if (values_of(param).empty()) add_size(param, content, path);
  add_range(param, path);
  return untyped;
}

// The number of the sentence on the other values that the union of `meaning` allows, or -1
// when it says nothing.
int StandardModel::open_values_of(const ElementMeaning& meaning) {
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
    const auto [it, added] =
        sentence_by_text_.try_emplace(std::move(text), static_cast<int>(sentence_texts_.size()));
    if (added) sentence_texts_.push_back(&it->first);
    number = it->second;
  }
  sentences_by_list_.emplace(list, static_cast<int>(open_sentences_.size()));
  open_sentences_.push_back({&meaning, number});
  return number;
}

std::string_view StandardModel::open_values(const Parameter& param) const {
  return param.open_values < 0 ? std::string_view()
                               : *sentence_texts_[static_cast<std::size_t>(param.open_values)];
}

// The range a numeric parameter takes from its facets and built-in type; an int or long with
// no negative value becomes unsigned.
void StandardModel::add_range(Parameter& param, const std::string& path) {
  const int i = param.element;
  const ElementMeaning& meaning = meaning_of(i);
  const ValueFacets& bounds = meaning.facets.get();
  if (!takes_range(param.type) && !bounds.min && !bounds.max) return;  // nothing to say
  std::string_view schema_type;
  elements_.properties[i].for_each([&schema_type](const Property& p) {
    if (p.name != "type" || p.value == "UNION") return true;
    schema_type = p.value;
    return false;
  });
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
const char* StandardModel::format_type_of(const std::string* type) {
  const auto [it, added] = format_types_.try_emplace(type, nullptr);
  if (added) it->second = standard_data_type(*type);
  return it->second;
}

void StandardModel::choose_data_type(Parameter& param, const SyntaxContent& content,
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
  date_time_ = date_time_ || param.type == "dateTime";
}

void StandardModel::add_enumerations(Parameter& param,
                                     const std::vector<std::string_view>& enumerations,
                                     const std::string& path) {
  if (enumerations.empty()) return;
  param.values = value_list(enumerations, param.type == "string", param.list);
  for (const std::string& note : value_lists_[static_cast<std::size_t>(param.values)].notes) {
    notes_.add(param.element, path, note);
  }
}

// The value list made from `raw` for a parameter of data type string or another one
// (`under_string`), a list or not: the one made already from the same stored texts, or a new one.
int StandardModel::value_list(const std::vector<std::string_view>& raw, bool under_string,
                              bool list) {
  const std::size_t hash = std::hash<const void*>()(raw.front().data()) ^
                           (std::hash<const void*>()(raw.back().data()) * 31) ^
                           (raw.size() * 4 + (under_string ? 2 : 0) + (list ? 1 : 0));
  const auto [first, last] = lists_by_raw_.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    const ValueList& known = value_lists_[static_cast<std::size_t>(it->second)];
    if (known.under_string == under_string && known.list == list &&
        std::equal(known.raw.begin(), known.raw.end(), raw.begin(), raw.end(), same_stored_text)) {
      return it->second;
    }
  }
  const int index = static_cast<int>(value_lists_.size());
  lists_by_raw_.emplace(hash, index);
  ValueList& made = value_lists_.emplace_back();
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
    const ValueList& known = value_lists_[static_cast<std::size_t>(it->second)];
    if (known.values == made.values) {
      made.content = known.content;
      return index;
    }
  }
  lists_by_values_.emplace(values_hash, index);
  return index;
}

// The values of `list` that the format holds, each once, and the messages on the others.
void StandardModel::filter_values(ValueList& list) const {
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

const Facets& StandardModel::facets_of(const Parameter& param) const {
  static const Facets kNone;
  return param.facets < 0 ? kNone : facets_[static_cast<std::size_t>(param.facets)];
}

Facets& StandardModel::facets_for(Parameter& param) {
  if (param.facets < 0) {
    param.facets = static_cast<int>(facets_.size());
    facets_.emplace_back();
  }
  return facets_[static_cast<std::size_t>(param.facets)];
}

const std::vector<std::string_view>& StandardModel::values_of(const Parameter& param) const {
  static const std::vector<std::string_view> kNone;
  return param.values < 0 ? kNone : value_lists_[static_cast<std::size_t>(param.values)].values;
}

void StandardModel::add_size(Parameter& param, const SyntaxContent& content,
                             const std::string& path) {
  const ElementMeaning& meaning = meaning_of(param.element);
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

// Every table is counted by a parameter of its parent, which is added where the schema has none.
void StandardModel::add_number_of_entries() {
  for (Object& table : objects_) {
    if (!table.table || table.parent < 0) continue;
    Object& parent = objects_[static_cast<std::size_t>(table.parent)];
    std::string name = concat({table.last, "NumberOfEntries"});
    if (parameter_names_.contains(name, table.parent)) continue;
    Parameter count;
    count.name = keep_name(std::move(name));
    parameter_names_.insert(count.name, table.parent);
    count.type = "unsignedInt";
    parent.parameters.push_back(std::move(count));
  }
}

void StandardModel::build() {
  note_parameters_without_object();
  judged_.assign(layout_.parameters.size(), false);
  // The objects the cap refused follow all others: the first of them ends the model.
  target_.assign(layout_.objects.size(), -1);
  objects_.reserve(layout_.objects.size());
  object_by_name_.reserve(layout_.objects.size());
  for (std::size_t s = 0; s < layout_.objects.size() && !layout_.objects[s].refused; ++s) {
    make_object(s);
  }
  // Each parameter of the layout, and the count of each table, is at most one name.
  parameter_names_.reserve(layout_.parameters.size() + objects_.size());
  for (Object& object : objects_) {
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
  add_number_of_entries();
  share_value_lists();
  take_service_shape();
}

const ElementMeaning& StandardModel::meaning_of(int element) const {
  static const ElementMeaning kNone;
  const auto row = static_cast<std::size_t>(element);
  return element > 0 && row < meaning_.elements.size() ? meaning_.elements[row] : kNone;
}

// Appends to `text` the schema's documentation of `element`, or a sentence that names it and
// its type.
void StandardModel::add_description(std::string& text, int element) const {
  const ElementMeaning& meaning = meaning_of(element);
  if (!meaning.description.empty()) {
    append_report_text(text, meaning.description);
    return;
  }
  const std::string_view name = elements_.schema_name[element];
  const std::string path = name.empty() ? elements_.path_text(element) : std::string();
  const std::string_view shown = name.empty() ? std::string_view(path) : name;
  if (!meaning.declared) {
    append_undeclared_description(text, shown);
  } else {
    append_undocumented_description(text, shown, meaning.type_name);
  }
}

ShareKey StandardModel::shared_list_key(const ElementMeaning& meaning, const Parameter& param,
                                        bool write_values) const {
  const auto part = [](const std::optional<std::string>& text) {
    return text ? std::string_view(*text) : std::string_view();
  };
  ShareKey key;
  const Facets& facets = facets_of(param);
  const std::array<std::string_view, 4> bounds = {part(facets.min_length), part(facets.max_length),
                                                  part(facets.min_inclusive),
                                                  part(facets.max_inclusive)};
  if (!write_values) {
    key.value_type = meaning.value_type;
    key.type = param.type;
    key.bounds = bounds;
    key.open_values = param.open_values;
    key.content = value_lists_[static_cast<std::size_t>(param.values)].content;
    return key;
  }
  key.text = concat({meaning.value_type, "\n", param.type, "\n", open_values(param)});
  for (const std::string_view value : values_of(param)) key.text.append("\n").append(value);
  key.text.append(concat({"\n\n", bounds[0], "\n", bounds[1], "\n", bounds[2], "\n", bounds[3]}));
  return key;
}

// A named type's value list that more than one parameter holds becomes a data type of the
// document, named after the type, which each of them refers to.
void StandardModel::share_value_lists() {
  const auto shares = [this](const Parameter& param) {
    return param.element != 0 && !values_of(param).empty() &&
           !meaning_of(param.element).value_type.empty();
  };
  bool write_values = false;
  for (const Object& object : objects_) {
    for (const Parameter& param : object.parameters) {
      if (shares(param) && (meaning_of(param.element).value_type.find('\n') != std::string::npos ||
                            open_values(param).find('\n') != std::string_view::npos)) {
        write_values = true;
      }
    }
  }
  std::unordered_map<ShareKey, std::vector<Parameter*>, ShareKeyHash> users;
  std::vector<const std::vector<Parameter*>*> order;  // the lists in the order first met
  for (Object& object : objects_) {
    for (Parameter& param : object.parameters) {
      if (!shares(param)) continue;
      std::vector<Parameter*>& list =
          users[shared_list_key(meaning_of(param.element), param, write_values)];
      if (list.empty()) order.push_back(&list);
      list.push_back(&param);
    }
  }
  std::unordered_set<std::string> names;
  for (const std::vector<Parameter*>* users_of_list : order) {
    const std::vector<Parameter*>& list = *users_of_list;
    if (list.size() < 2) continue;
    const ElementMeaning& meaning = meaning_of(list.front()->element);
    const std::string base = standard_name(meaning.value_type);
    if (!is_standard_name(base)) continue;
    std::string name = base;
    for (int n = 2; !names.insert(name).second; ++n) name = base + std::to_string(n);
    DataType type;
    type.name = name;
    type.description =
        meaning.value_type_description.empty()
            ? "The values of the schema type " + report_words(meaning.value_type) + "."
            : report_text(meaning.value_type_description);
    if (list.front()->open_values >= 0) {
      type.description += "\n\n";
      type.description += open_values(*list.front());
    }
    type.syntax = list.front();
    for (Parameter* param : list) param->data_type = static_cast<int>(data_types_.size());
    data_types_.push_back(std::move(type));
  }
}

// A root that holds no parameter of the schema and a single table makes a service model:
// named after the table's schema element, which stands at the top of the model with its count
// beside it, every path below keeping its names.
void StandardModel::take_service_shape() {
  if (objects_.empty() || objects_[0].parent >= 0) return;
  const Object& root = objects_[0];
  int table = -1;
  for (std::size_t k = 1; k < objects_.size(); ++k) {
    if (objects_[k].parent != 0) continue;
    if (table >= 0) return;
    table = static_cast<int>(k);
  }
  if (table < 0 || !objects_[static_cast<std::size_t>(table)].table) return;
  for (const Parameter& param : root.parameters) {
    if (param.element != 0) return;
  }
  Object& service = objects_[static_cast<std::size_t>(table)];
  const std::string_view name = format_name(elements_.schema_name[service.element]);
  if (!is_standard_name(name)) return;
  const std::string old_prefix = service.name;
  const std::string new_prefix = concat({name, ".{i}."});
  const std::size_t new_chars = utf8_chars(new_prefix);
  for (const Object& object : objects_) {
    if (object.name.compare(0, old_prefix.size(), old_prefix) != 0) continue;
    // The rest of the name has no more characters than bytes.
    const std::string_view rest = std::string_view(object.name).substr(old_prefix.size());
    if (rest.size() + new_chars > kMaxNameChars && utf8_chars(rest) + new_chars > kMaxNameChars) {
      return;
    }
  }
  for (Object& object : objects_) {
    if (object.name.compare(0, old_prefix.size(), old_prefix) == 0) {
      object.name.replace(0, old_prefix.size(), new_prefix);
    }
  }
  Parameter count;
  count.name = keep_name(concat({name, "NumberOfEntries"}));
  count.type = "unsignedInt";
  model_parameters_.push_back(std::move(count));
  service.last = name;
  service.parent = -1;
  model_name_ = std::string(name);
  root_ = -1;
}

// What the document was made from: the tool, the main schema and its version, the schemas
// reached from it.
std::string StandardModel::document_description() const {
  std::string text = "Made by xsd2cwmp from the schema " + report_words(kMainSchemaFile);
  if (meaning_.main_version) text += ", version " + report_words(*meaning_.main_version) + ",";
  const int reached = meaning_.schemas > 0 ? meaning_.schemas - 1 : 0;
  if (reached == 0) return text + " alone.";
  if (reached == 1) return text + " and the schema it reaches through include and import.";
  return text + " and the " + std::to_string(reached) +
         " schemas it reaches through include and import.";
}

// ---- The document ---------------------------------------------------------------------------

// The format's description of dateTime cites this reference.
void StandardModel::write_bibliography(XmlWriter& out) const {
  if (!date_time_) return;
  out.start("bibliography");
  out.start("reference");
  out.attribute("id", "SOAP1.1");
  out.text_element("name", "SOAP 1.1");
  out.text_element("title", "Simple Object Access Protocol (SOAP) 1.1");
  out.text_element("organization", "W3C");
  out.text_element("hyperlink", "https://www.w3.org/TR/2000/NOTE-SOAP-20000508");
  out.end();
  out.end();
}

void StandardModel::write_data_types(XmlWriter& out) const {
  for (const DataType& type : data_types_) {
    out.start("dataType");
    out.attribute("name", type.name);
    out.text_element("description", type.description);
    write_syntax_type(out, *type.syntax);
    out.end();
  }
}

void StandardModel::write_parameter(XmlWriter& out, const Parameter& param) {
  out.start("parameter");
  out.attribute("name", param.name);
  out.attributes(R"( access="readOnly")");
  text_.clear();
  if (param.element == 0) {
    text_ = "{{numentries}}";
  } else {
    add_description(text_, param.element);
  }
  text_ += facets_of(param).range_sentences;
  if (param.data_type < 0 && param.open_values >= 0) {
    text_ += "\n\n";
    text_ += open_values(param);
  }
  out.text_element("description", text_);
  out.start("syntax");
  if (param.list) {
    out.start("list");
    out.end();
  }
  if (param.data_type >= 0) {
    out.start("dataType");
    out.attribute("ref", data_types_[static_cast<std::size_t>(param.data_type)].name);
    out.end();
  } else {
    write_syntax_type(out, param);
  }
  out.end();
  out.end();
}

// The data type element of a syntax with its facets.
void StandardModel::write_syntax_type(XmlWriter& out, const Parameter& param) const {
  out.start(param.type);
  for (const std::string_view value : values_of(param)) {
    out.start("enumeration");
    out.attribute("value", value);
    // The report tool reads X_ as a vendor prefix of a name; a value is no name.
    if (value.rfind("X_", 0) == 0) out.attribute("dmr:noNameCheck", "true");
    out.end();
  }
  const Facets& facets = facets_of(param);
  if (facets.min_length || facets.max_length) {
    out.start("size");
    if (facets.min_length) out.attribute("minLength", *facets.min_length);
    if (facets.max_length) out.attribute("maxLength", *facets.max_length);
    out.end();
  }
  if (facets.min_inclusive || facets.max_inclusive) {
    out.start("range");
    if (facets.min_inclusive) out.attribute("minInclusive", *facets.min_inclusive);
    if (facets.max_inclusive) out.attribute("maxInclusive", *facets.max_inclusive);
    out.end();
  }
  out.end();
}

void StandardModel::write_object(XmlWriter& out, const Object& object) {
  out.start("object");
  out.attribute("name", object.name);
  out.attributes(R"( access="readOnly")");
  // A single object is always there: whether the schema lets it be absent is only told.
  out.attribute("minEntries", object.table ? object.min_entries : "1");
  out.attribute("maxEntries", object.max_entries);
  text_.clear();
  add_description(text_, object.element);
  if (object.table) {
    out.attribute("numEntriesParameter", object.last, "NumberOfEntries");
    out.attributes(R"( dmr:noUniqueKeys="true")");
  } else if (object.min_entries == "0") {
    text_ += "\n\nThe schema lets this object be absent.";
  }
  out.text_element("description", text_);
  for (const Parameter& param : object.parameters) write_parameter(out, param);
  out.end();
}

void StandardModel::write(XmlWriter& out) {
  out.declaration();
  out.start("dm:document");
  out.attribute("xmlns:dm", kDmNamespace);
  out.attribute("xmlns:dmr", kDmrNamespace);
  out.attribute("xmlns:xsi", kXsiNamespace);
  out.attribute("xsi:schemaLocation", kSchemaLocation);
  // The format requires the document's URI in a root attribute of this name.
  out.attribute("spec", kDocumentUri);
  out.attribute("file", kDataModelFile);
  out.text_element("description", document_description());
  write_data_types(out);
  write_bibliography(out);
  out.start("model");
  out.attribute("name", model_name_, kModelVersion);
  out.attribute("isService", "true");
  text_.clear();
  add_description(text_, 1);
  out.text_element("description", text_);
  for (const Parameter& param : model_parameters_) write_parameter(out, param);
  for (std::size_t k = 0; k < objects_.size(); ++k) {
    if (static_cast<int>(k) != 0 || root_ == 0) write_object(out, objects_[k]);
  }
  out.end();
  out.end();
}

}  // namespace

void write_standard_data_model(const ElementTable& elements, const ModelLayout& layout,
                               const RuleSet& rules, const SchemaMeaning& meaning) {
  StandardModel model(elements, layout, rules, meaning);
  model.build();
  model.print_notes();
  save_data_model([&model](XmlWriter& out) { model.write(out); });
}
