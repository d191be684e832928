#include "tables/tables.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>

SchemaSet Incs;
ElementTable st_El;
RuleSet rule;
ObjectTable obj;

PropertyColumn::Cells PropertyColumn::operator[](int element) const {
  const auto i = static_cast<std::size_t>(element);
  if (i == 0 || i >= first_.size()) return Cells(&cells_, 0, 0);
  const std::size_t end = i + 1 < first_.size() ? first_[i + 1] : cells_.size();
  return Cells(&cells_, first_[i], end - first_[i]);
}

void PropertyColumn::Append(std::string_view text) {
  if (!cells_.empty() && cells_.back() == text) {
    cells_.push_back(cells_.back());
  } else {
    cells_.push_back(Store(text));
  }
}

std::string_view PropertyColumn::Store(std::string_view text) {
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
  return stored;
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

Replacement::~Replacement() {
  file_.close();
  if (!temp_.empty()) std::remove(temp_.c_str());
}

bool Replacement::open() {
  // Refuse what opening the target for writing would refuse: a directory or a read-only file.
  struct stat info;
  if (::stat(target_.c_str(), &info) == 0 &&
      (!S_ISREG(info.st_mode) || ::access(target_.c_str(), W_OK) != 0)) {
    return false;
  }
  std::string name = "." + target_ + ".XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  temp_ = name;
  // mkstemp creates the file private; give it the mode a plain fopen would.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  file_ = File(::fdopen(fd, "w"));
  if (!file_) {
    ::close(fd);
    return false;
  }
  return true;
}

bool Replacement::commit() {
  if (temp_.empty()) return false;
  const bool closed = file_.close();
  if (!closed || std::rename(temp_.c_str(), target_.c_str()) != 0) return false;
  temp_.clear();
  return true;
}

void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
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
                     const std::string* min_text) {
  if (st_El.full) return;
  if (st_El.el_count == kMaxElements) {
    st_El.full = true;
    Print("\nerror: element table full (%d elements); the rest of the schema is not walked",
          kMaxElements);
    return;
  }
  st_El.prop_count = 0;
  ++st_El.el_count;
  std::string& name = st_El.el_name.emplace_back(path);
  Cut_path(name);
  st_El.prop_name.Start_element();
  st_El.prop_val.Start_element();
  const bool both = max_text != nullptr && min_text != nullptr;
  st_El.max_occurs.emplace_back(both ? *max_text : std::string());
  st_El.min_occurs.emplace_back(both ? *min_text : std::string());
}

void stPrint_type(std::string_view name, std::string_view value) {
  if (st_El.full || st_El.el_count == 0) return;
  const int i = st_El.el_count;
  if (st_El.prop_count == kMaxProperties) {
    Print("\nerror: more than %d properties for %s; the rest are dropped", kMaxProperties,
          st_El.el_name[i].c_str());
  }
  if (st_El.prop_count >= kMaxProperties) {
    ++st_El.prop_count;  // counts on, so the message above is printed once
    return;
  }
  st_El.prop_name.Append(name);
  st_El.prop_val.Append(value);
  ++st_El.prop_count;
}
