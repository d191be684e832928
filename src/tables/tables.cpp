#include "tables/tables.h"

#include "util/util.h"

#include <fcntl.h>
#include <libxml/xmlmemory.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

ElementTable st_El;
RunFindings findings;

const Property& PropertyTable::Cells::operator[](std::size_t k) const {
  const Run* run = runs_;
  while (k >= run->count) {
    k -= run->count;
    ++run;
  }
  return run->first[k];
}

void PropertyTable::Cells::Copy_to(std::vector<Property>& out) const {
  for (std::size_t r = 0; r < run_count_; ++r) {
    out.insert(out.end(), runs_[r].first, runs_[r].first + runs_[r].count);
  }
}

PropertyTable::Cells PropertyTable::operator[](int element) const {
  const auto i = static_cast<std::size_t>(element);
  if (i == 0 || i >= first_.size()) return Cells(nullptr, 0, 0);
  const std::size_t end = i + 1 < first_.size() ? first_[i + 1] : runs_.size();
  std::size_t size = 0;
  for (std::size_t r = first_[i]; r < end; ++r) size += runs_[r].count;
  return Cells(runs_.data() + first_[i], end - first_[i], size);
}

void PropertyTable::Append(std::string_view name, std::string_view value) {
  constexpr std::size_t kSingleBlock = 1024;
  if (single_room_ == 0) {
    single_blocks_.emplace_back(new Property[kSingleBlock]);
    single_free_ = single_blocks_.back().get();
    single_room_ = kSingleBlock;
    extends_ = false;
  }
  *single_free_ = {Store(name, last_name_), Store(value, last_value_)};
  if (extends_) {
    ++runs_.back().count;
  } else {
    runs_.push_back({single_free_, 1});
    extends_ = true;
  }
  ++single_free_;
  --single_room_;
}

void PropertyTable::Append_list(const List& list, std::size_t count) {
  if (count > 0) runs_.push_back({list.data(), count});
  extends_ = false;
}

const PropertyTable::List* PropertyTable::Find_list(const void* key) const {
  const auto it = by_key_.find(key);
  return it == by_key_.end() ? nullptr : it->second;
}

const PropertyTable::List& PropertyTable::Store_list(const void* key, const List& list) {
  List& stored = lists_.emplace_back();
  stored.reserve(list.size());
  for (const Property& p : list) {
    stored.push_back({Store(p.name, last_name_), Store(p.value, last_value_)});
  }
  by_key_[key] = &stored;
  return stored;
}

std::string_view PropertyTable::Store(std::string_view text, std::string_view& last) {
  if (!last.empty() && last == text) return last;
  constexpr std::size_t kBlock = 64 * 1024;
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
  last = stored;
  return stored;
}

void Note(Occurrences& what) {
  if (!findings.enabled) return;
  if (what.count++ == 0) what.first = Last_printed();
}

void Note_unmapped(std::string_view type_name) {
  if (!findings.enabled) return;
  const auto [it, is_new] =
      findings.lookup_slot.try_emplace(std::string(type_name), findings.lookups.size());
  if (is_new) findings.lookups.emplace_back(type_name, 0);
  ++findings.lookups[it->second].second;
}

void Note_capacity() {
  if (findings.enabled) findings.capacity.push_back(Last_printed());
}

bool First_pass_over(const xmlNode* node) {
  return findings.enabled && findings.passed_over_seen.insert(node).second;
}


void Note_passed_over(Skipped kind, std::string_view file, long line) {
  PassedOver& over = findings.passed_over[static_cast<int>(kind)];
  if (over.count++ > 0) return;
  over.file = file;
  over.line = line;
}

void Note_not_loaded(std::string_view name, std::string_view by) {
  if (findings.enabled) findings.not_loaded.emplace_back(name, by);
}


void Cut_path(std::string& path) {
  if (path.size() <= kMaxPathBytes) return;
  std::size_t cut = kMaxPathBytes;
  // A continuation byte at the cut means the character before it does not fit whole.
  for (int step = 0; step < 3 && cut > 0 && (static_cast<unsigned char>(path[cut]) & 0xC0) == 0x80;
       ++step) {
    --cut;
  }
  path.resize(cut);
}

void stPrint_element(std::string_view path, const std::string* max_text,
                     const std::string* min_text, std::string_view schema_name, bool path_cut) {
  if (st_El.full) return;
  if (st_El.el_count == kMaxElements) {
    st_El.full = true;
    Print("\nerror: element table full (%d elements); the rest of the schema is not walked",
          kMaxElements);
    Note_capacity();
    return;
  }
  st_El.prop_count = 0;
  ++st_El.el_count;
  std::string& name = st_El.el_name.emplace_back(path);
  Cut_path(name);
  st_El.schema_name.emplace_back(schema_name);
  st_El.path_cut.push_back(path_cut || name.size() < path.size());
  st_El.props.Start_element();
  const bool both = max_text != nullptr && min_text != nullptr;
  st_El.max_occurs.emplace_back(both ? *max_text : std::string());
  st_El.min_occurs.emplace_back(both ? *min_text : std::string());
  if (findings.enabled) findings.schema_names.push_back(std::move(findings.last_name));
}

void stPrint_type(std::string_view name, std::string_view value) {
  if (st_El.full || st_El.el_count == 0) return;
  const int i = st_El.el_count;
  if (st_El.prop_count == kMaxProperties) {
    Print("\nerror: more than %d properties for %s; the rest are dropped", kMaxProperties,
          st_El.el_name[i].c_str());
    Note_capacity();
  }
  if (st_El.prop_count >= kMaxProperties) {
    ++st_El.prop_count;  // counts on, so the message above is printed once
    return;
  }
  st_El.props.Append(name, value);
  ++st_El.prop_count;
}

void stPrint_types(const PropertyTable::List& list) {
  if (st_El.full || st_El.el_count == 0 || list.empty()) return;
  const int i = st_El.el_count;
  const std::size_t before = static_cast<std::size_t>(st_El.prop_count);
  const std::size_t cap = kMaxProperties;
  // The message comes when a property is offered with the cap reached, so at most once.
  if (before <= cap && before + list.size() > cap) {
    Print("\nerror: more than %d properties for %s; the rest are dropped", kMaxProperties,
          st_El.el_name[i].c_str());
    Note_capacity();
  }
  st_El.props.Append_list(list, before >= cap ? 0 : std::min(list.size(), cap - before));
  st_El.prop_count += static_cast<int>(list.size());
}
