// The four global tables of a run, the recording operations of the element table, and the small
// pieces every module shares: RAII owners for libxml2 and stdio handles and the console printer.
#pragma once

#include <libxml/tree.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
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

/// A file written under a temporary name beside `target` and renamed over it by commit(), so
/// that an earlier file is never left half-written. Uncommitted, the temporary file is removed.
class Replacement {
 public:
  explicit Replacement(std::string target) : target_(std::move(target)) {}
  ~Replacement();
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  /// Creates the temporary file; false when the target could not be created or replaced.
  bool open();
  FILE* get() const { return file_.get(); }
  /// Closes the temporary file and renames it over the target; false on any failure.
  bool commit();

 private:
  std::string target_;
  std::string temp_;
  File file_;
};

/// Prints a console message to standard output; the format is checked by the compiler.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));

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

/// One field of the property cells (their names, or their values) of every element, stored
/// flat: element i's cells follow those of element i - 1. Texts live in blocks that never move;
/// a text met again in a row (the name "enumeration" of a long enumeration) is stored once.
class PropertyColumn {
 public:
  /// The cells of one element, in recording order.
  class Cells {
   public:
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    /// Cell k's text; a NUL byte follows it, so data() is a C string.
    std::string_view operator[](std::size_t k) const { return (*cells_)[first_ + k]; }

   private:
    friend class PropertyColumn;
    Cells(const std::deque<std::string_view>* cells, std::size_t first, std::size_t count)
        : cells_(cells), first_(first), count_(count) {}
    const std::deque<std::string_view>* cells_;
    std::size_t first_;
    std::size_t count_;
  };

  Cells operator[](int element) const;
  /// Opens the cells of the next element, numbered from 1.
  void Start_element() { first_.push_back(cells_.size()); }
  /// Appends a cell to the newest element.
  void Append(std::string_view text);

 private:
  std::string_view Store(std::string_view text);

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t room_ = 0;
  std::deque<std::string_view> cells_;  // grows without moving what it holds
  std::vector<std::size_t> first_{0};   // first_[i]: element i's first cell; entry 0 is unused
};

/// The flat result of the schema walk: one row per element, in the order met.
/// Entry 0 of every per-element field is the unused row, so element i sits at index i.
struct ElementTable {
  std::string cur_path;  // the walker's working path
  std::vector<std::string> el_name{1};
  PropertyColumn prop_name;
  PropertyColumn prop_val;
  std::vector<std::string> min_occurs{1};
  std::vector<std::string> max_occurs{1};
  int prop_count = 0;
  int el_count = 0;
  bool full = false;  // a row was refused: nothing more is recorded or walked
};

/// Records a new element; both occurrence texts are stored only when both are given.
void stPrint_element(std::string_view path, const std::string* max_text,
                     const std::string* min_text);
/// Appends a property to the element recorded last.
void stPrint_type(std::string_view name, std::string_view value);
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
  // First definitions over all schemas in load order, for the first `indexed_slots` slots.
  std::unordered_map<std::string_view, const xmlNode*> types;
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
  std::vector<xmlNode*> obj_node;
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
