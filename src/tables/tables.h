// The element table that the walk fills and the writers read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// ---- Element table --------------------------------------------------------------------------

inline constexpr int kElementRows = 7000;  // row 0 is never used: 6999 elements fit
inline constexpr int kMaxElements = kElementRows - 1;
inline constexpr int kMaxProperties = 500;
inline constexpr std::size_t kMaxPathBytes = 255;

/// Texts that live as long as their owner, in blocks that never move. Each stored text is
/// followed by a NUL byte, so data() is a C string.
class TextStore {
 public:
  /// Stores a copy of `text`.
  std::string_view store(std::string_view text);

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t room_ = 0;
};

/// A recorded property of an element. In the table both texts are followed by a NUL byte, so
/// data() is a C string.
struct Property {
  std::string_view name;
  std::string_view value;
};

/// The value of the "type" property that marks a union: its members' properties follow it.
inline constexpr std::string_view kUnionMark = "UNION";
/// Whether `p` is the type property that marks a union.
inline bool is_union_mark(const Property& p) {
  return p.name == "type" && p.value == kUnionMark;
}

/// Whether `a` and `b` are the same stored text, not merely equal ones: a text the table stores
/// once, such as the shared name of a long enumeration, is told by where it lies.
inline bool same_stored_text(std::string_view a, std::string_view b) {
  return a.data() == b.data() && a.size() == b.size();
}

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
    void copy_to(std::vector<Property>& out) const { copy_to(out, 0); }
    /// Appends the properties from the `first`-th on to `out`, in order.
    void copy_to(std::vector<Property>& out, std::size_t first) const;
    /// Calls `visit(first, count)` on each stretch of properties stored side by side, in order,
    /// until it returns false; false if it did. A stretch of a shared list lies at the same place
    /// for every element that holds it.
    template <typename Visit>
    bool for_each_run(Visit visit) const {
      for (std::size_t r = 0; r < run_count_; ++r) {
        if (!visit(runs_[r].first, runs_[r].count)) return false;
      }
      return true;
    }
    /// Calls `visit` on each property in order until it returns false; false if it did.
    template <typename Visit>
    bool for_each(Visit visit) const {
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

  /// A table with room for the runs of `elements` elements of a property or a list or two each.
  explicit PropertyTable(std::size_t elements = 0);

  Cells operator[](int element) const;
  /// Opens the properties of the next element, numbered from 1.
  void start_element() {
    first_.push_back(runs_.size());
    extends_ = false;
  }
  /// Appends a property to the newest element.
  void append(std::string_view name, std::string_view value);
  /// Where the properties that the newest element records from now on will begin.
  struct Mark {
    std::size_t run;
    std::size_t offset;
  };
  Mark end_mark() const {
    return extends_ ? Mark{runs_.size() - 1, runs_.back().count} : Mark{runs_.size(), 0};
  }
  /// Calls `visit` on each property recorded since `mark` was taken, all of the newest element,
  /// in order, until it returns false: a look at the newest ones costs nothing of the others.
  template <typename Visit>
  void for_each_since(Mark mark, Visit visit) const {
    for (std::size_t r = mark.run; r < runs_.size(); ++r) {
      const Run& run = runs_[r];
      for (std::size_t k = r == mark.run ? mark.offset : 0; k < run.count; ++k) {
        if (!visit(run.first[k])) return;
      }
    }
  }
  /// Appends the first `count` properties of a stored list to the newest element.
  void append_list(const List& list, std::size_t count);
  /// The list stored under `key` by store_list, or null.
  const List* find_list(const void* key) const;
  /// Stores `list` under `key`, its texts copied; the result lives as long as the table.
  const List& store_list(const void* key, const List& list);
  /// Keeps a copy of `list`, its texts copied; the result lives as long as the table.
  const List& keep_copy(const List& list);
  /// Keeps `list`, whose texts the table holds already, without copying them; the result lives
  /// as long as the table.
  const List& keep_list(List list) { return lists_.emplace_back(std::move(list)); }
  /// Forgets the keys of the stored lists (they belong to schema trees that are gone); the
  /// lists stay for the elements that refer to them.
  void forget_keys() { by_key_.clear(); }

 private:
  std::string_view store(std::string_view text, std::string_view& last);

  TextStore texts_;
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

/// What recording met of the table's limits; the caller tells it.
enum class TableLimit {
  kWithin,  // recorded, or refused without a word since the walk has ended
  kFull,    // the element was refused: the table holds kMaxElements, and the walk ends
  kCapped,  // the element's properties passed kMaxProperties here: the rest are dropped
};

/// The flat result of the schema walk: one row per element, in the order met.
/// Row 0 is the unused row, so element i sits at index i: `table.min_occurs[i]` is its
/// minOccurs text. The texts of a row view the table's own store and are followed by a NUL byte.
///
/// A path is kept as the rest of it after the path of an earlier row that, followed by a dot,
/// begins it: the walk records an element right after the one it lies in, so most rows keep only
/// their last step. A PathReader reads whole paths.
class ElementTable {
 public:
  /// One field of every row, read as `table.min_occurs[i]`: the fields of an element lie
  /// together in one compact row, and each column reads its own.
  template <typename Field, Field (*Read)(const ElementTable&, std::size_t)>
  class Column {
   public:
    explicit Column(const ElementTable& table) : table_(table) {}
    Field operator[](int element) const { return Read(table_, static_cast<std::size_t>(element)); }

   private:
    const ElementTable& table_;
  };

  /// An empty table with room for every row it can hold: the rows are never moved as the table
  /// grows, and the room they do not use is never touched.
  ElementTable();
  // The columns read the table they belong to: a table is not copied, and one moved into
  // another is read by the other's columns.
  ElementTable(const ElementTable&) = delete;
  ElementTable& operator=(const ElementTable&) = delete;
  ElementTable& operator=(ElementTable&& other) noexcept;

  /// Records a new element; both occurrence texts are stored only when both are given.
  /// `schema_name` is the element's name as the schema gives it; `path_cut` tells that `path`
  /// was already cut to kMaxPathBytes.
  /// kFull when the table is full: then the walk ends.
  TableLimit record_element(std::string_view path, const std::string* max_text,
                            const std::string* min_text, std::string_view schema_name = {},
                            bool path_cut = false);
  /// Appends a property to the element recorded last; kCapped for the first past the cap, which
  /// is dropped as every later one is.
  TableLimit record_property(std::string_view name, std::string_view value);
  /// Appends a stored list of properties to the element recorded last, as record_property
  /// would one by one: kCapped when the cap falls within it.
  TableLimit record_properties(const PropertyTable::List& list);
  /// Lifts the caps of kMaxElements rows and kMaxProperties properties of one element (reading
  /// complete): the table grows with the input, and so does the data model's count of objects.
  void grow_with_input() {
    max_elements_ = kMaxGrownElements;
    max_properties_ = kMaxGrownProperties;
  }
  /// Whether the caps are lifted.
  bool grows_with_input() const { return max_elements_ != kMaxElements; }
  /// Ends the walk early: nothing more is recorded or walked.
  void end_walk() { walk_ended_ = true; }
  /// Whether the walk has ended early (a row was refused, or the walk limit was reached).
  bool walk_ended() const { return walk_ended_; }

  /// The number of elements recorded; they are numbered from 1.
  int size() const { return count_; }
  /// For tests: the properties offered to the newest element, those past the cap included.
  int newest_property_count() const { return property_count_; }

  /// The path of the element recorded last, cut as the table keeps it.
  const char* newest_path() const { return newest_path_.data(); }
  /// The path of `element`, made whole. A PathReader reads many paths faster.
  std::string path_text(int element) const;
  /// The element whose path, followed by a dot, begins the path of `element`: the deepest such
  /// one the walk was still inside, which is the element it lies in; 0 for none.
  int begun_by(int element) const {
    return static_cast<int>(rows_[static_cast<std::size_t>(element)].begun_by);
  }
  /// The path of `element` after that of begun_by() and its dot, viewing the table's own store;
  /// the whole path when nothing begins it.
  std::string_view path_after_begun(int element) const {
    const auto i = static_cast<std::size_t>(element);
    const std::string_view rest = rest_of(i);
    return rows_[i].begun_by == 0 ? rest : rest.substr(1);
  }
  /// The path of `element` from byte `from` to its end, viewing the table's own store, when
  /// `from` lies in the rest the row keeps after the path that begins it; otherwise nothing.
  /// The view lives as long as the table.
  std::optional<std::string_view> kept_path_end(int element, std::size_t from) const;

 private:
  friend class PathReader;
  struct Row {
    const char* rest;  // the path after that of row `begun_by`
    const char* schema_name;
    std::uint32_t schema_name_size;
    std::uint32_t begun_by;   // the row whose path and a dot begin this path; 0 for none
    std::uint16_t path_size;  // at most kMaxPathBytes
    // Numbers in occurrences_, 0 for none: a row adds at most two texts, so 16 bits hold
    // every number the table can give.
    std::uint32_t min_occurs;
    std::uint32_t max_occurs;
    bool path_cut;
  };
  // The rest of row i's path, after the path that begins it.
  std::string_view rest_of(std::size_t i) const {
    const Row& row = rows_[i];
    const std::size_t begun = rows_[row.begun_by].path_size;
    return {row.rest, static_cast<std::size_t>(row.path_size) - begun};
  }
  static std::string_view read_min_occurs(const ElementTable& table, std::size_t i) {
    return table.occurrences_[table.rows_[i].min_occurs];
  }
  static std::string_view read_max_occurs(const ElementTable& table, std::size_t i) {
    return table.occurrences_[table.rows_[i].max_occurs];
  }
  static std::string_view read_schema_name(const ElementTable& table, std::size_t i) {
    return {table.rows_[i].schema_name, table.rows_[i].schema_name_size};
  }
  static bool read_path_cut(const ElementTable& table, std::size_t i) {
    return table.rows_[i].path_cut;
  }
  std::string_view store_schema_name(std::string_view rest, bool begun, std::string_view name);
  std::uint32_t store_occurrence(std::string_view text);

  std::vector<Row> rows_;
  TextStore texts_;
  // The path of the newest row, followed by a NUL byte, and the rows whose paths and a dot
  // begin it, the newest last: where the next path may begin.
  std::array<char, kMaxPathBytes + 1> newest_path_{};
  std::vector<std::uint32_t> open_;
  // The occurrence texts by number; entry 0 is the empty text. A schema writes few different
  // ones: the first few are looked up, any later one is stored anew.
  std::vector<std::string_view> occurrences_;
  int property_count_ = 0;
  int count_ = 0;
  bool walk_ended_ = false;
  // The largest numbers a row and a count hold.
  static constexpr int kMaxGrownElements = 0x3FFFFFFF;
  static constexpr int kMaxGrownProperties = 0x3FFFFFFF;
  int max_elements_ = kMaxElements;
  int max_properties_ = kMaxProperties;

 public:
  PropertyTable properties;
  Column<std::string_view, read_min_occurs> min_occurs{*this};
  Column<std::string_view, read_max_occurs> max_occurs{*this};
  // The element's name in the schema, before renaming.
  Column<std::string_view, read_schema_name> schema_name{*this};
  Column<bool, read_path_cut> path_cut{*this};  // the path was cut to kMaxPathBytes
};

/// Reads the whole paths of a table's elements into one buffer. A read keeps what the path before
/// shares with the new one, so that reading the paths in element order copies little more than
/// each one's last step.
class PathReader {
 public:
  explicit PathReader(const ElementTable& table) : table_(table) {}
  /// The path of `element`, valid until the next read.
  std::string_view read(int element);

 private:
  const ElementTable& table_;
  std::array<char, kMaxPathBytes> path_;  // the path read last
  std::vector<std::uint32_t> made_;       // its row and those whose paths begin it, in order
};

/// The length of `path` cut to kMaxPathBytes, never inside a UTF-8 sequence.
std::size_t cut_path_size(std::string_view path);
/// Cuts a path to kMaxPathBytes, never inside a UTF-8 sequence.
void cut_path(std::string& path);
