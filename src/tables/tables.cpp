#include "tables/tables.h"

#include <algorithm>
#include <cstring>
#include <utility>

const Property& PropertyTable::Cells::operator[](std::size_t k) const {
  const Run* run = runs_;
  while (k >= run->count) {
    k -= run->count;
    ++run;
  }
  return run->first[k];
}

void PropertyTable::Cells::copy_to(std::vector<Property>& out, std::size_t first) const {
  for (std::size_t r = 0; r < run_count_; ++r) {
    const std::size_t count = runs_[r].count;
    if (first >= count) {  // the whole run lies before `first`
      first -= count;
      continue;
    }
    out.insert(out.end(), runs_[r].first + first, runs_[r].first + count);
    first = 0;
  }
}

PropertyTable::PropertyTable(std::size_t elements) {
  first_.reserve(elements + 1);
  runs_.reserve(2 * elements);
}

PropertyTable::Cells PropertyTable::operator[](int element) const {
  const auto i = static_cast<std::size_t>(element);
  if (i == 0 || i >= first_.size()) return Cells(nullptr, 0, 0);
  const std::size_t end = i + 1 < first_.size() ? first_[i + 1] : runs_.size();
  std::size_t size = 0;
  for (std::size_t r = first_[i]; r < end; ++r) size += runs_[r].count;
  return Cells(runs_.data() + first_[i], end - first_[i], size);
}

void PropertyTable::append(std::string_view name, std::string_view value) {
  constexpr std::size_t kSingleBlock = 1024;
  if (single_room_ == 0) {
    single_blocks_.emplace_back(new Property[kSingleBlock]);
    single_free_ = single_blocks_.back().get();
    single_room_ = kSingleBlock;
    extends_ = false;
  }
  *single_free_ = {store(name, last_name_), store(value, last_value_)};
  if (extends_) {
    ++runs_.back().count;
  } else {
    runs_.push_back({single_free_, 1});
    extends_ = true;
  }
  ++single_free_;
  --single_room_;
}

void PropertyTable::append_list(const List& list, std::size_t count) {
  if (count > 0) runs_.push_back({list.data(), count});
  extends_ = false;
}

const PropertyTable::List* PropertyTable::find_list(const void* key) const {
  const auto it = by_key_.find(key);
  return it == by_key_.end() ? nullptr : it->second;
}

const PropertyTable::List& PropertyTable::keep_copy(const List& list) {
  List& stored = lists_.emplace_back();
  stored.reserve(list.size());
  for (const Property& p : list) {
    stored.push_back({store(p.name, last_name_), store(p.value, last_value_)});
  }
  return stored;
}

const PropertyTable::List& PropertyTable::store_list(const void* key, const List& list) {
  const List& stored = keep_copy(list);
  by_key_[key] = &stored;
  return stored;
}

std::string_view PropertyTable::store(std::string_view text, std::string_view& last) {
  if (!last.empty() && last == text) return last;
  last = texts_.store(text);
  return last;
}

std::string_view TextStore::store(std::string_view text) {
  constexpr std::size_t kBlock = std::size_t{64} * 1024;
  if (text.size() + 1 > room_) {
    room_ = std::max(kBlock, text.size() + 1);
    blocks_.emplace_back(new char[room_]);  // no need to clear what is written next
    free_ = blocks_.back().get();
  }
  std::copy(text.begin(), text.end(), free_);
  free_[text.size()] = '\0';
  const std::string_view stored(free_, text.size());
  free_ += text.size() + 1;
  room_ -= text.size() + 1;
  return stored;
}

std::size_t cut_path_size(std::string_view path) {
  if (path.size() <= kMaxPathBytes) return path.size();
  std::size_t cut = kMaxPathBytes;
  // A continuation byte at the cut means the character before it does not fit whole.
  for (int step = 0; step < 3 && cut > 0 && (static_cast<unsigned char>(path[cut]) & 0xC0) == 0x80;
       ++step) {
    --cut;
  }
  return cut;
}

void cut_path(std::string& path) {
  path.resize(cut_path_size(path));
}

ElementTable::ElementTable() : properties(kElementRows) {
  rows_.reserve(kElementRows);
  rows_.push_back({"", "", 0, 0, 0, 0, 0, false});  // the unused row 0
  occurrences_.emplace_back("");
}

ElementTable& ElementTable::operator=(ElementTable&& other) noexcept {
  rows_ = std::move(other.rows_);
  properties = std::move(other.properties);
  texts_ = std::move(other.texts_);
  occurrences_ = std::move(other.occurrences_);
  newest_path_ = other.newest_path_;
  open_ = std::move(other.open_);
  property_count_ = other.property_count_;
  count_ = other.count_;
  walk_ended_ = other.walk_ended_;
  max_elements_ = other.max_elements_;
  max_properties_ = other.max_properties_;
  return *this;
}

TableLimit ElementTable::record_element(std::string_view path_text, const std::string* max_text,
                                        const std::string* min_text,
                                        std::string_view schema_name_text, bool was_cut) {
  if (walk_ended_) return TableLimit::kWithin;
  if (count_ == max_elements_) {
    walk_ended_ = true;
    return TableLimit::kFull;
  }
  property_count_ = 0;
  ++count_;
  const std::string_view kept = path_text.substr(0, cut_path_size(path_text));
  // The open row that begins this path is the deepest whose path it goes on from with a dot:
  // mostly the newest row or the one it lies in.
  while (!open_.empty()) {
    const std::size_t size = rows_[open_.back()].path_size;
    if (size < kept.size() && kept[size] == '.' &&
        std::memcmp(kept.data(), newest_path_.data(), size) == 0) {
      break;
    }
    open_.pop_back();
  }
  const std::uint32_t begun_by = open_.empty() ? 0 : open_.back();
  const std::size_t begun_size = rows_[begun_by].path_size;
  const std::string_view rest = texts_.store(kept.substr(begun_size));
  // The newest path keeps the part it shares, and a NUL byte after it for messages.
  std::memcpy(newest_path_.data() + begun_size, rest.data(), rest.size() + 1);
  open_.push_back(static_cast<std::uint32_t>(count_));
  const std::string_view name = schema_name_text.empty()
                                    ? std::string_view("")
                                    : store_schema_name(rest, begun_by != 0, schema_name_text);
  const bool both = max_text != nullptr && min_text != nullptr;
  const std::uint32_t max = both ? store_occurrence(*max_text) : 0;
  const std::uint32_t min = both ? store_occurrence(*min_text) : 0;
  rows_.push_back({rest.data(), name.data(), static_cast<std::uint32_t>(name.size()), begun_by,
                   static_cast<std::uint16_t>(kept.size()), min, max,
                   was_cut || kept.size() < path_text.size()});
  properties.start_element();
  return TableLimit::kWithin;
}

// `rest` is the end of a path, begun by an earlier path when `begun`.
std::string_view ElementTable::store_schema_name(std::string_view rest, bool begun,
                                                 std::string_view name) {
  // Most often the name is the path's last step: the stored rest serves, up to its NUL byte.
  if (rest.size() >= name.size()) {
    const std::size_t step = rest.size() - name.size();
    if (((step == 0 && !begun) || (step > 0 && rest[step - 1] == '.')) &&
        rest.substr(step) == name) {
      return rest.substr(step);
    }
  }
  return texts_.store(name);
}

std::string ElementTable::path_text(int element) const {
  PathReader paths(*this);
  return std::string(paths.read(element));
}

std::optional<std::string_view> ElementTable::kept_path_end(int element, std::size_t from) const {
  const auto i = static_cast<std::size_t>(element);
  const std::size_t begun = rows_[rows_[i].begun_by].path_size;
  if (from < begun || from > rows_[i].path_size) return std::nullopt;
  return rest_of(i).substr(from - begun);
}

std::string_view PathReader::read(int element) {
  const auto row = static_cast<std::uint32_t>(element);
  const std::uint32_t begun_by = table_.rows_[row].begun_by;
  // In element order the path that begins this one was read last or begins the one read last.
  // Out of order, the path that begins it is read first: each step back is a shorter path, so
  // this goes at most kMaxPathBytes deep.
  while (!made_.empty() && made_.back() > begun_by) made_.pop_back();
  if (begun_by != 0 && (made_.empty() || made_.back() != begun_by)) {
    read(static_cast<int>(begun_by));
  }
  const std::size_t begun_size = table_.rows_[begun_by].path_size;
  const std::string_view rest = table_.rest_of(row);
  std::memcpy(path_.data() + begun_size, rest.data(), rest.size());
  made_.push_back(row);
  return {path_.data(), begun_size + rest.size()};
}

std::uint32_t ElementTable::store_occurrence(std::string_view text) {
  static_assert(2 * kMaxGrownElements < 0xFFFFFFFFU && kMaxPathBytes <= 0xFFFF,
                "a row's numbers fit");
  if (text.empty()) return 0;
  constexpr std::size_t kLookedUp = 16;
  for (std::size_t k = 1; k < occurrences_.size() && k <= kLookedUp; ++k) {
    if (occurrences_[k] == text) return static_cast<std::uint32_t>(k);
  }
  occurrences_.push_back(texts_.store(text));
  return static_cast<std::uint32_t>(occurrences_.size() - 1);
}

TableLimit ElementTable::record_property(std::string_view name, std::string_view value) {
  if (walk_ended_ || count_ == 0) return TableLimit::kWithin;
  if (property_count_ >= max_properties_) {
    ++property_count_;  // counts on, so that the cap is told once
    return property_count_ == max_properties_ + 1 ? TableLimit::kCapped : TableLimit::kWithin;
  }
  properties.append(name, value);
  ++property_count_;
  return TableLimit::kWithin;
}

TableLimit ElementTable::record_properties(const PropertyTable::List& list) {
  if (walk_ended_ || count_ == 0 || list.empty()) return TableLimit::kWithin;
  const std::size_t before = static_cast<std::size_t>(property_count_);
  const auto cap = static_cast<std::size_t>(max_properties_);
  properties.append_list(list, before >= cap ? 0 : std::min(list.size(), cap - before));
  property_count_ += static_cast<int>(list.size());
  // The cap is told when a property is offered with the cap reached, so at most once.
  return before <= cap && before + list.size() > cap ? TableLimit::kCapped : TableLimit::kWithin;
}
