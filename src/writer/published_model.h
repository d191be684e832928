// The published CWMP format's writer, inside the writer module: the plain model that the
// builders fill (objects and names, syntaxes and value lists, data types and the service
// shape) and the document writer reads, and the notes that tell each change and omission.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tables/meaning.h"
#include "tables/tables.h"
#include "util/fixed_names.h"
#include "util/text.h"
#include "writer/syntax.h"
#include "writer/syntax_memo.h"
#include "writer/writer.h"

class RuleSet;
class XmlWriter;

namespace published {

/// The mark of a table's instance in a default path.
inline constexpr std::string_view kInstance = ".{i}";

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

  /// Prints every message on standard error, one line each, in element order.
  void print_all();
  /// Names in the messages that begin with the object name `from` begin with `to` instead:
  /// the shape of the written model, which is known once every message is added.
  void rename(std::string from, std::string to) {
    rename_from_ = std::move(from);
    rename_to_ = std::move(to);
  }
  /// `text` with the object name of rename() changed where it begins the text or follows a space.
  std::string renamed(std::string_view text) const;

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
  std::string rename_from_;
  std::string rename_to_;
};

/// A schema text in double quotes, control characters escaped so that a message stays one line.
std::string quote(std::string_view text);

// What the format takes as values (published/values.cpp).
/// Digits only, of a value below 10^18: what the format and its consumers take as a count.
bool is_unsigned(std::string_view text);
bool ends_with(std::string_view text, std::string_view end);
/// Whether a parameter of data type `type` takes a size.
bool takes_size(std::string_view type);
/// Whether standard_name gives `name` back as it is: no "-" or "_", no lower-case first letter.
bool keeps_standard_name(std::string_view name);
std::string concat(std::initializer_list<std::string_view> parts);

/// What a parameter's syntax is made of: the parameters of one syntax key share it.
struct ParameterSyntax {
  std::string type;
  int values = -1;       // its value list, an index of the model's value lists; -1: none
  int facets = -1;       // its size and range, an index of the model's facets; -1: none
  int open_values = -1;  // the sentence on the values a union allows beside its list; -1: none
  int patterns = -1;     // its pattern facets, an index of the model's pattern lists; -1: none
};

/// A parameter of the model. Its description is made as it is written: the schema's
/// documentation of its element, or the sentence of "{{numentries}}" for a count, then what the
/// syntax adds.
struct Parameter : ParameterSyntax {
  int element = 0;        // 0 for a NumberOfEntries parameter that the format asks for
  std::string_view name;  // held by the model's names
  bool list = false;
  int data_type = -1;      // the document's data type the syntax refers to; -1: written here
  std::string_view units;  // of a numeric syntax, from its description; empty for none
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

/// The key under which parameters of named schema types share a value set: the whole syntax,
/// the sentence on other values, the patterns and the values told by the numbers of their
/// texts. Where that
/// sentence holds a line break, `text` holds all of it instead, one part a line, the other
/// members left empty: as one text, keys whose parts differ can be equal.
struct ShareKey {
  std::string_view type;
  std::array<std::string_view, 4> bounds;  // minLength, maxLength, minInclusive, maxInclusive
  int open_values = -1;
  int patterns = -1;
  int content = -1;
  std::string text;

  bool operator==(const ShareKey& other) const {
    return type == other.type && bounds == other.bounds && open_values == other.open_values &&
           patterns == other.patterns && content == other.content && text == other.text;
  }
};

/// Hashes what tells most lists apart: the values and `text`. The syntax, the bounds and the
/// sentence on other values are left to equality, which alone tells apart keys that differ only
/// there (one list both with and without other values allowed).
struct ShareKeyHash {
  std::size_t operator()(const ShareKey& key) const {
    return text_hash(key.text) * 31 + static_cast<std::size_t>(key.content);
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
  std::vector<std::string_view> unique_keys;  // of a table: the parameters, each a key
};

/// The entries of an object as the format can hold them.
struct Entries {
  std::string min;
  std::string max;
  bool table = false;  // more than one entry: the object is a table
};

// The entries the format can hold for the occurrence texts `min_text` and `max_text`; each
// change they need is added to `changes`.
/// The note of a description whose documentation was cut to the bound of one description.
inline constexpr const char* kDocumentationCut = "documentation cut to 4000000 bytes";
static_assert(kMaxDocumentationBytes == 4'000'000, "the note names the bound");

/// Whether the description of an element of `meaning` was cut: its documentation or that of its
/// value type.
inline bool documentation_cut(const ElementMeaning& meaning) {
  return meaning.description_cut || meaning.value_type_description_cut;
}

/// The entries the format can hold for the occurrence texts `min_text` and `max_text`; each
/// change they need is added to `changes`.
Entries entries_of(const std::string& min_text, const std::string& max_text,
                   std::vector<std::string>& changes);

/// The published data model as the builders fill it and the document writer reads it.
struct PublishedModel {
  PublishedModel(const ElementTable& table, const SchemaMeaning& record)
      : elements(table), meaning(record) {}

  const ElementTable& elements;
  const SchemaMeaning& meaning;
  std::vector<DataType> data_types;
  std::string name = kRootName;
  int root = 0;  // the root object, or -1 when the model holds the service table at its top
  std::vector<Parameter> parameters;  // of the model itself
  std::vector<Object> objects;
  bool date_time = false;         // a parameter is a dateTime, whose description cites SOAP
  std::deque<std::string> names;  // the parameters' names; a deque never moves them
  std::vector<ValueList> value_lists;
  std::vector<Facets> facets;
  // The sentences on a union's other values by their texts, and their texts by number: a text
  // is kept once, so that its number tells it apart.
  std::unordered_map<std::string, int, TextHash> sentence_by_text;
  std::vector<const std::string*> sentence_texts;
  // The pattern facets of a union of listed values and patterns, each list once: the members'
  // patterns and one that matches exactly the listed values.
  std::vector<std::vector<std::string>> pattern_lists;
  std::unordered_map<std::string, int, TextHash> patterns_by_text;

  const ElementMeaning& meaning_of(int element) const;
  const std::vector<std::string_view>& values_of(const Parameter& param) const;
  const Facets& facets_of(const Parameter& param) const;
  /// The sentence on the other values the union of `param` allows; empty for none.
  std::string_view open_values(const Parameter& param) const;
  /// The pattern facets of `param`; empty for none.
  const std::vector<std::string>& patterns_of(const Parameter& param) const;
};

/// Fills a PublishedModel from the layout of the default model.
class ModelBuilder {
 public:
  ModelBuilder(PublishedModel& model, const ModelLayout& layout, const RuleSet& rules)
      : elements_(model.elements),
        layout_(layout),
        meaning_(model.meaning),
        model_(model),
        judge_(model.elements, rules) {}
  /// Fills the model; its messages wait in notes().
  void build();
  Notes& notes() { return notes_; }

 private:
  void note_parameters_without_object();
  void count_untyped_parameters();
  void make_object(std::size_t source);
  bool find_parent(const ModelLayout::Object& source, std::string& shown, int& parent);
  void place_object(std::size_t source, const std::string& shown, std::string full,
                    std::string_view name, Entries entries, int parent);
  void add_parameter(Object& object, const ModelLayout::Parameter& source);
  bool declared_again(int object, int element, std::string_view name) const;
  bool unrepeated_name(int object, int element, std::string_view own, std::string_view& name);
  std::string_view format_name(std::string_view name);
  std::string_view keep_name(std::string name);
  void make_syntax(Parameter& param, const std::string& path);
  bool judge_syntax(Parameter& param, const std::string& path);
  void choose_data_type(Parameter& param, const SyntaxContent& content, const std::string& path);
  const char* format_type_of(const std::string* type);
  int open_values_of(const ElementMeaning& meaning);
  void add_patterns(Parameter& param, const ElementMeaning& meaning);
  void add_enumerations(Parameter& param, const std::vector<std::string_view>& enumerations,
                        const std::string& path);
  int value_list(const std::vector<std::string_view>& raw, bool under_string, bool list);
  void filter_values(ValueList& list) const;
  Facets& facets_for(Parameter& param);
  void add_size(Parameter& param, const SyntaxContent& content, const std::string& path);
  void add_range(Parameter& param, const std::string& path);
  void add_number_of_entries();
  void find_unique_keys();
  void share_value_lists();
  std::vector<std::string_view> schema_types_of(const std::vector<Parameter*>& users) const;
  std::string shared_type_description(const std::vector<Parameter*>& users,
                                      const std::vector<std::string_view>& types) const;
  void take_service_shape();

  ShareKey shared_list_key(const Parameter& param, bool write_values) const;

  const ElementTable& elements_;
  const ModelLayout& layout_;
  const SchemaMeaning& meaning_;
  PublishedModel& model_;
  Notes notes_;
  std::vector<int> target_;  // for each default object, the object it became or was merged into
  std::vector<std::string> left_out_shown_;  // for each one left out, the path its messages name
  // The objects by their whole names, which it views: the objects have room for all from the start,
  // so the names stay where they are while it is used.
  FirstByText<int, -1> object_by_name_;
  TextSet parameter_names_;  // the names of each object's parameters, by object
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
  std::vector<bool> judged_;  // for each layout parameter: its syntax was judged and counted
  SyntaxJudge judge_;
  SyntaxKey syntax_key_;  // of the parameter being made
  SyntaxMemo syntax_memo_;
  std::vector<MadeSyntax> made_syntaxes_;
  std::unordered_map<const std::string*, const char*> format_types_;  // by translated type
  std::string shown_;  // the path of the item being made, as its messages show it
  std::vector<std::string> lost_repeats_;  // the parameters left out for a name that repeats
};

/// Writes the document of a built model.
void write_document(const PublishedModel& model, XmlWriter& out);

}  // namespace published
