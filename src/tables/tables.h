// The four global tables of a run, the recording operations of the element table, and the small
// pieces every module shares: RAII owners for libxml2 and stdio handles and the console printer.
#pragma once

#include <libxml/tree.h>

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// ---- Owners of libxml2 and stdio handles ----------------------------------------------------

struct XmlDocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

/// A move-only owner of a FILE*; close() reports whether everything written reached the file.
class File {
 public:
  File() = default;
  explicit File(FILE* f) : f_(f) {}
  File(File&& other) noexcept : f_(other.f_) { other.f_ = nullptr; }
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { close(); }

  explicit operator bool() const { return f_ != nullptr; }
  FILE* get() const { return f_; }
  /// Closes the file; false when a write or the close itself failed.
  bool close();

 private:
  FILE* f_ = nullptr;
};

/// The text that `format` and `args` make, as vsnprintf formats it.
std::string Formatted(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

/// A move-only owner of a file descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&&) = delete;
  ~Descriptor();

  explicit operator bool() const { return fd_ >= 0; }
  int get() const { return fd_; }

 private:
  int fd_;
};

/// Opens `name` for reading only when it is a regular file, without blocking on a FIFO or a
/// device first; the check is made on the open descriptor, so the file read is the file checked.
/// `opened`, when given, tells whether `name` could be opened at all.
Descriptor Open_regular_file(const char* name, bool* opened = nullptr);

/// Has libxml2 allocate through functions that count the allocations it could not get, since a
/// failed allocation inside the library does not always show in its results. Call it before
/// libxml2 allocates anything.
void Count_xml_allocation_failures();
/// The number of allocations libxml2 could not get so far.
int Xml_allocation_failures();

/// Prints a console message to standard output; the format is checked by the compiler.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Prints the fixed text `text` as Print would, without taking memory to format it: for the
/// message that memory has run out.
void Print_without_memory(const char* text);
/// The last message Print wrote, without its leading line break (kept for the run findings).
const std::string& Last_printed();
/// Ends the console line that standard output left open when `out` writes to the same file, so
/// that what follows on `out` starts a line of its own.
void End_open_line(FILE* out);
/// Passes libxml2's own messages to standard error, each parse's first one on a line of its own;
/// a handler for xmlSetGenericErrorFunc.
void Parser_message(void* context, const char* format, ...) __attribute__((format(printf, 2, 3)));

/// libxml2 keeps UTF-8 text as unsigned char; these views let it meet std::string.
inline const char* Text(const xmlChar* s) {
  return reinterpret_cast<const char*>(s);
}
inline const xmlChar* Xml(const char* s) {
  return reinterpret_cast<const xmlChar*>(s);
}

// ---- Element table --------------------------------------------------------------------------

inline constexpr int kElementRows = 7000;  // row 0 is never used: 6999 elements fit
inline constexpr int kMaxElements = kElementRows - 1;
inline constexpr int kMaxProperties = 500;
inline constexpr std::size_t kMaxPathBytes = 255;

/// A recorded property of an element. In the table both texts are followed by a NUL byte, so
/// data() is a C string.
struct Property {
  std::string_view name;
  std::string_view value;
};

/// The properties of every element, in recording order: element i's follow those of element
/// i - 1. A list many elements share (the facets of a restriction of a shared type) is stored
/// once, and each element refers to it. Texts live in blocks that never move; a text met again
/// right after itself (the name "enumeration" of a long enumeration) is stored once.
class PropertyTable {
 public:
  /// A stretch of stored properties that lie next to each other.
  struct Run {
    const Property* first;
    std::size_t count;
  };
  using List = std::vector<Property>;

  /// The properties of one element, in recording order.
  class Cells {
   public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    /// Property k; walks the element's runs, so for tests and single looks.
    const Property& operator[](std::size_t k) const;
    /// Appends the properties to `out`, in order.
    void Copy_to(std::vector<Property>& out) const;
    /// Calls `visit` on each property in order until it returns false; false if it did.
    template <typename Visit>
    bool For_each(Visit visit) const {
      for (std::size_t r = 0; r < run_count_; ++r) {
        for (const Property* p = runs_[r].first; p != runs_[r].first + runs_[r].count; ++p) {
          if (!visit(*p)) return false;
        }
      }
      return true;
    }

   private:
    friend class PropertyTable;
    Cells(const Run* runs, std::size_t run_count, std::size_t size)
        : runs_(runs), run_count_(run_count), size_(size) {}
    const Run* runs_;
    std::size_t run_count_;
    std::size_t size_;
  };

  Cells operator[](int element) const;
  /// Opens the properties of the next element, numbered from 1.
  void Start_element() {
    first_.push_back(runs_.size());
    extends_ = false;
  }
  /// Appends a property to the newest element.
  void Append(std::string_view name, std::string_view value);
  /// Appends the first `count` properties of a stored list to the newest element.
  void Append_list(const List& list, std::size_t count);
  /// The list stored under `key` by Store_list, or null.
  const List* Find_list(const void* key) const;
  /// Stores `list` under `key`, its texts copied; the result lives as long as the table.
  const List& Store_list(const void* key, const List& list);
  /// Forgets the keys of the stored lists (they belong to schema trees that are gone); the
  /// lists stay for the elements that refer to them.
  void Forget_keys() { by_key_.clear(); }

 private:
  std::string_view Store(std::string_view text, std::string_view& last);

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t room_ = 0;
  std::string_view last_name_;
  std::string_view last_value_;
  // Single properties, in blocks that never move: those an element records one after another
  // make one run.
  std::vector<std::unique_ptr<Property[]>> single_blocks_;
  Property* single_free_ = nullptr;
  std::size_t single_room_ = 0;
  bool extends_ = false;  // the next single property continues the newest run
  std::deque<List> lists_;
  std::unordered_map<const void*, const List*> by_key_;
  std::vector<Run> runs_;
  std::vector<std::size_t> first_{0};  // first_[i]: element i's first run; entry 0 is unused
};

/// The flat result of the schema walk: one row per element, in the order met.
/// Entry 0 of every per-element field is the unused row, so element i sits at index i.
struct ElementTable {
  std::string cur_path;  // the walker's working path
  std::vector<std::string> el_name{1};
  PropertyTable props;
  std::vector<std::string> min_occurs{1};
  std::vector<std::string> max_occurs{1};
  std::vector<std::string> schema_name{1};  // the element's name in the schema, before renaming
  std::vector<bool> path_cut{false};        // the path was cut to kMaxPathBytes
  int prop_count = 0;
  int el_count = 0;
  // The walk has ended early (a row was refused, or the walk limit was reached): nothing more is
  // recorded or walked.
  bool full = false;
};

/// Records a new element; both occurrence texts are stored only when both are given.
/// `schema_name` is the element's name as the schema gives it; `path_cut` tells that `path` was
/// cut to kMaxPathBytes.
void stPrint_element(std::string_view path, const std::string* max_text,
                     const std::string* min_text, std::string_view schema_name = {},
                     bool path_cut = false);
/// Appends a property to the element recorded last.
void stPrint_type(std::string_view name, std::string_view value);
/// Appends a stored list of properties to the element recorded last, as stPrint_type would
/// one by one.
void stPrint_types(const PropertyTable::List& list);
/// Cuts a path to kMaxPathBytes, never inside a UTF-8 sequence.
void Cut_path(std::string& path);

// ---- Schema set -----------------------------------------------------------------------------

inline constexpr int kMaxSchemas = 50;

/// First definitions of one schema by name, in depth-first document order. The names view the
/// attribute values of the schema tree, which lives as long as the set.
struct SchemaIndex {
  bool built = false;
  std::unordered_map<std::string_view, const xmlNode*> types;     // simpleType, complexType, group
  std::unordered_map<std::string_view, const xmlNode*> elements;  // element declarations
};

struct SchemaSet {
  std::array<xmlNode*, kMaxSchemas> root{};
  std::array<std::string, kMaxSchemas> file;
  int inc_count = 0;
  std::vector<XmlDocPtr> docs;  // the documents loaded through include and import
  std::array<SchemaIndex, kMaxSchemas> index;
  // First definitions and element declarations over all schemas in load order, for the first
  // `indexed_slots` slots.
  std::unordered_map<std::string_view, const xmlNode*> types;
  std::unordered_map<std::string_view, const xmlNode*> elements;
  int indexed_slots = 0;
};

// ---- Rule tables ----------------------------------------------------------------------------

inline constexpr int kMaxRules = 50;

struct RuleSet {
  std::array<std::string, kMaxRules> trans_to;
  std::array<std::string, kMaxRules> trans_from;
  std::array<std::string, kMaxRules> name_from;
  std::array<std::string, kMaxRules> name_to;
  std::string short_name;
  int no_naming_rules = 0;
};

// ---- Object table ---------------------------------------------------------------------------

inline constexpr int kMaxObjects = 2000;

struct ObjectTable {
  std::vector<int> obj_element;              // the element row of each object
  std::vector<std::vector<int>> obj_params;  // the element rows of its parameters, in order
  std::vector<std::string> obj_name;
  int obj_count = 0;
  std::unordered_map<std::string, int> by_name;  // first slot of each path
};

extern SchemaSet Incs;
extern ElementTable st_El;
extern RuleSet rule;
extern ObjectTable obj;

/// Clears the four tables, in the order Incs, st_El, rule, obj.
void Clear_tables();

// ---- Run findings ---------------------------------------------------------------------------

/// How often one kind of message was printed, and the details of the first.
struct Occurrences {
  int count = 0;
  std::string first;
};

/// A construct holding element declarations that the walk passes over: how many distinct ones,
/// and where the first met lies.
struct PassedOver {
  int count = 0;
  std::string file;
  long line = 0;
};

/// The kinds of construct the walk passes over although they hold element declarations.
enum class Skipped {
  kAll,                 // xs:all in a complex type
  kGroupOutsideChoice,  // group reference in a sequence or directly in a complex type
  kInExtension,         // choice, group or all inside a complex-content extension
  kRestriction,         // complex content derived by restriction
  kGroupModel,          // referenced group whose model is a choice or an all
  kTypeNamesGroup,      // a type name that finds a group
};
inline constexpr int kSkippedKinds = 6;

/// What a run met, for the report of --check; filled where the stages print their messages.
/// Nothing is recorded unless `enabled` is set.
struct RunFindings {
  bool enabled = false;
  std::string stopped;      // the message that ended the run early
  std::string not_written;  // the message of an output that was not written
  std::vector<std::pair<std::string, int>> lookups;  // type names not found, in first-seen order
  std::unordered_map<std::string, std::size_t> lookup_slot;
  int untyped_parameters = 0;
  std::vector<std::string> capacity;  // each capacity message, without its line break
  std::vector<std::pair<std::string, std::string>> not_loaded;  // (name, schema that names it)
  Occurrences recursive, depth_limit, not_found_element, not_found_group;
  std::array<PassedOver, kSkippedKinds> passed_over;
  std::unordered_set<const xmlNode*> passed_over_seen;  // during the walk only
  std::string naming_invalid;                           // why Naming_Optimize.txt was refused
  std::string naming;                                   // the naming mode in force
  int attributes = 0;                                   // attribute declarations in the schema set
  std::vector<std::string> duplicate_parameters;        // details of each repeated (object, name)
  std::vector<std::string> duplicate_objects;           // details of each repeated object path
  std::string last_name;                                // schema name of the element being named
  std::vector<std::string> schema_names{1};  // entry i: element i's own name in the schema
};

extern RunFindings findings;

/// Counts the message just printed under `what`; the first one's text is kept.
void Note(Occurrences& what);
/// Counts a lookup of a type name that no rule maps and no schema defines.
void Note_unmapped(std::string_view type_name);
/// Records the capacity message just printed.
void Note_capacity();
/// Whether `node` is passed over for the first time in this run (always false when not enabled).
bool First_pass_over(const xmlNode* node);
/// Counts a construct of `kind` at `node` that the walk passes over, keeping the first's place.
void Note_passed_over(Skipped kind, const xmlNode* node);
/// Records a schema that could not be loaded, named by the schema whose root is `by`.
void Note_not_loaded(std::string_view name, const xmlNode* by);
/// The schema set's name for the schema that holds `node`: "PrintService.xsd" for the main one.
std::string Schema_file_of(const xmlNode* node);
