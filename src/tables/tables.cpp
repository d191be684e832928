#include "tables/tables.h"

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

SchemaSet Incs;
ElementTable st_El;
RuleSet rule;
ObjectTable obj;
RunFindings findings;

namespace {

std::string last_printed;
// Standard output ends inside a line: the parser's next message starts a line of its own.
bool line_open = false;

}  // namespace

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
  last = stored;
  return stored;
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

Descriptor Open_regular_file(const char* name, bool* opened) {
  // O_NONBLOCK: opening a FIFO that has no writer would otherwise wait for one.
  Descriptor fd(::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (opened != nullptr) *opened = static_cast<bool>(fd);
  struct stat info;
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return Descriptor();
  // Reads of a regular file never block; clearing the flag keeps them plain all the same.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags != -1) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    f_ = other.f_;
    other.f_ = nullptr;
  }
  return *this;
}

bool File::close() {
  if (f_ == nullptr) return true;
  const bool write_failed = std::ferror(f_) != 0;
  const bool close_failed = std::fclose(f_) != 0;
  f_ = nullptr;
  return !write_failed && !close_failed;
}

std::string Formatted(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

namespace {

std::atomic<int> xml_allocation_failures{0};

void* Counted(void* block) {
  if (block == nullptr) ++xml_allocation_failures;
  return block;
}
void* Xml_malloc(std::size_t size) {
  return Counted(std::malloc(size));
}
void* Xml_realloc(void* block, std::size_t size) {
  return Counted(std::realloc(block, size));
}
char* Xml_strdup(const char* text) {
  return static_cast<char*>(Counted(::strdup(text)));
}

}  // namespace

void Count_xml_allocation_failures() {
  xmlMemSetup(std::free, Xml_malloc, Xml_realloc, Xml_strdup);
}

int Xml_allocation_failures() {
  return xml_allocation_failures;
}

void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Formatted(format, args);
  va_end(args);
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (!text.empty()) line_open = text.back() != '\n';
  last_printed = text.substr(text.empty() || text[0] != '\n' ? 0 : 1);
}

void Print_without_memory(const char* text) {
  std::fputs(text, stdout);
  const std::size_t size = std::strlen(text);
  if (size > 0) line_open = text[size - 1] != '\n';
  try {
    last_printed = text + (text[0] == '\n' ? 1 : 0);
  } catch (const std::bad_alloc&) {
    last_printed.clear();
  }
}

const std::string& Last_printed() {
  return last_printed;
}

void Parser_message(void*, const char* format, ...) {
  std::fflush(stdout);  // what was printed before the parse comes first
  if (line_open) {
    std::fputc('\n', stderr);
    line_open = false;
  }
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

void End_open_line(FILE* out) {
  std::fflush(stdout);
  struct stat a;
  struct stat b;
  if (line_open && ::fstat(::fileno(stdout), &a) == 0 && ::fstat(::fileno(out), &b) == 0 &&
      a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
    std::fputc('\n', out);
    line_open = false;
  }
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

std::string Schema_file_of(const xmlNode* node) {
  for (int slot = 0; node != nullptr && slot < Incs.inc_count; ++slot) {
    if (Incs.root[slot] != nullptr && Incs.root[slot]->doc == node->doc) {
      return slot == 0 ? "PrintService.xsd" : Incs.file[slot];  // the main schema has no entry
    }
  }
  return "";
}

void Note_passed_over(Skipped kind, const xmlNode* node) {
  PassedOver& over = findings.passed_over[static_cast<int>(kind)];
  if (over.count++ > 0) return;
  over.file = Schema_file_of(node);
  over.line = xmlGetLineNo(node);
}

void Note_not_loaded(std::string_view name, const xmlNode* by) {
  if (findings.enabled) findings.not_loaded.emplace_back(name, Schema_file_of(by));
}

void Clear_tables() {
  Incs = SchemaSet{};
  st_El = ElementTable{};
  rule = RuleSet{};
  obj = ObjectTable{};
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
