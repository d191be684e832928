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

extern ElementTable st_El;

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
/// Counts a construct of `kind` that the walk passes over, keeping the place of the first.
void Note_passed_over(Skipped kind, std::string_view file, long line);
/// Records a schema that could not be loaded, named by the schema file `by`.
void Note_not_loaded(std::string_view name, std::string_view by);
