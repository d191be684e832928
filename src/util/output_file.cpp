#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>  // IWYU pragma: keep (SYS_rt_sigaction and the others)
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "util/build.h"
#include "util/os.h"

#ifdef XSD2CWMP_TEST_PAUSES
#include <sys/socket.h>

#include <climits>
#include <cstdlib>
#endif

namespace {

// The temporary file being written, for the signal handler: set once the file exists, cleared
// before it is renamed or removed, both with the termination signals blocked.
std::atomic<const char*> g_temporary{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "the handler reads it");

// ---- The signals the C library keeps for its threads ----------------------------------------
// glibc keeps two signals below SIGRTMIN (32 and 33) for its threads: sigaction and sigaddset
// refuse them, and pthread_sigmask leaves them out. Where one still has its default action,
// which ends the process, the tool handles it as the others, through the system calls that
// glibc itself makes, with a signal set laid out as the kernel's (bit n-1 for signal n).
#if defined(__linux__) && defined(SYS_rt_sigaction) && defined(SYS_rt_sigprocmask) &&        \
    (defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__arm__) || \
     defined(__powerpc__) || defined(__s390__))
constexpr bool kKernelSignals = true;
#else
constexpr bool kKernelSignals = false;
#endif

// The kernel's signal set: 64 signals on these systems.
constexpr std::size_t kKernelSetBytes = 8;
constexpr int kKernelSignalCount = 64;

// The kernel's action of a signal, as rt_sigaction reads and writes it on these systems.
struct KernelAction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  unsigned long mask[kKernelSetBytes / sizeof(unsigned long)];
};

// The signals of the C library's that the tool handles: set once, before any thread starts.
int g_library_signals[kKernelSignalCount];
int g_library_count = 0;

bool is_library_signal(int signal_number) {
  if (!kKernelSignals || signal_number >= SIGRTMIN || signal_number > kKernelSignalCount) {
    return false;
  }
  sigset_t probe;
  sigemptyset(&probe);
  return sigaddset(&probe, signal_number) != 0;
}

// Adds `signal_number` to `set` as the kernel reads it, where sigaddset would refuse it.
void add_to_set(sigset_t& set, int signal_number) {
  unsigned long words[sizeof(sigset_t) / sizeof(unsigned long)];
  std::memcpy(words, &set, sizeof words);
  constexpr int kBits = static_cast<int>(8 * sizeof(unsigned long));
  words[(signal_number - 1) / kBits] |= 1UL << ((signal_number - 1) % kBits);
  std::memcpy(&set, words, sizeof words);
}

// Changes this thread's signal mask as pthread_sigmask does, the C library's signals included.
void change_thread_mask(int how, const sigset_t* set, sigset_t* before) {
  if (kKernelSignals) {
    ::syscall(SYS_rt_sigprocmask, how, set, before, kKernelSetBytes);
  } else {
    ::pthread_sigmask(how, set, before);
  }
}

extern "C" void on_termination_signal(int signal_number) {
  if (const char* name = g_temporary.load()) ::unlink(name);
  // The handler was reset to the default action on entry, and the signal is blocked in it: a
  // second one sent meanwhile (real-time signals queue) waits until the file is gone. Raised
  // again and let through, it ends the process.
  ::syscall(SYS_tgkill, ::getpid(), ::syscall(SYS_gettid), signal_number);
  sigset_t self;
  sigemptyset(&self);
  add_to_set(self, signal_number);
  change_thread_mask(SIG_UNBLOCK, &self, nullptr);
  ::_exit(128 + signal_number);
}

/// Blocks the termination signals in this thread for its lifetime.
class SignalBlock {
 public:
  SignalBlock() { block_termination_signals(&previous_); }
  ~SignalBlock() { set_signal_mask(previous_); }
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t previous_;
};

// ---- A test hook ----------------------------------------------------------------------------
// Only in the tests' own build of the tool (XSD2CWMP_TEST_PAUSES, tests/CMakeLists.txt): when
// XSD2CWMP_TEST_PAUSE_FD names an open socket, each pause point writes its name and the
// output's on it as one line ("reserved CWMP_DataModel.xml") and waits until a byte comes back
// or the socket closes, so that a test can act while the write stands at a known step. Any
// other value is ignored. The tool itself has no such hook.
#ifdef XSD2CWMP_TEST_PAUSES
constexpr const char* kTestPauseVariable = "XSD2CWMP_TEST_PAUSE_FD";

void test_pause(const char* point, const std::string& name) {
  const char* value = std::getenv(kTestPauseVariable);
  if (value == nullptr) return;
  const int saved_errno = errno;
  char* end = nullptr;
  const long fd = std::strtol(value, &end, 10);
  struct stat info;
  if (end != value && *end == '\0' && fd > 2 && fd <= INT_MAX &&
      ::fstat(static_cast<int>(fd), &info) == 0 && S_ISSOCK(info.st_mode)) {
    const std::string line = std::string(point) + " " + name + "\n";
    char byte;
    if (::send(static_cast<int>(fd), line.data(), line.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(line.size())) {
      while (::read(static_cast<int>(fd), &byte, 1) < 0 && errno == EINTR) {
      }
    }
  }
  errno = saved_errno;
}
#else
void test_pause(const char* /*point*/, const std::string& /*name*/) {}
#endif

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;  // no progress and no error: do not wait for one
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The file a write through `name` ends at, with symbolic links followed as open would follow
// them; a dangling link gives the name it points to. False for a loop or an unreadable link.
bool resolve_links(const std::string& name, std::string& path) {
  constexpr int kMaxLinks = 40;  // as the kernel's ELOOP bound
  path = name;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
    std::string link(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) + 64, '\0');
    ssize_t n;
    while ((n = ::readlink(path.c_str(), link.data(), link.size())) >= 0 &&
           static_cast<std::size_t>(n) == link.size()) {
      link.resize(link.size() * 2);  // the link grew since lstat
    }
    if (n <= 0) return false;
    link.resize(static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    if (link[0] == '/' || slash == std::string::npos) {
      path = link;
    } else {
      path.replace(slash + 1, std::string::npos, link);
    }
  }
  return false;
}

// One of the letters and digits that make a temporary name unlikely to be taken already.
char name_char(std::uint64_t& state) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  state = state * 6364136223846793005u + 1442695040888963407u;
  return kChars[(state >> 33) % (sizeof kChars - 1)];
}

std::vector<std::string> split_names(const std::string& list) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t end = std::min(list.find('\0', at), list.size());
    if (end > at) names.emplace_back(list, at, end - at);
    at = end + 1;
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The names of the extended attributes of `fd`, sorted; none where the file system has none.
bool attribute_names(int fd, std::vector<std::string>& names) {
  std::string list;
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
      names.clear();
      return errno == ENOTSUP;
    }
    list.assign(static_cast<std::size_t>(size), '\0');
    const ssize_t n = ::flistxattr(fd, list.data(), list.size());
    if (n >= 0) {
      list.resize(static_cast<std::size_t>(n));
      names = split_names(list);
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

bool attribute_value(int fd, const std::string& name, std::string& value) {
  for (;;) {
    const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return false;
    value.assign(static_cast<std::size_t>(size), '\0');
    const ssize_t n = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (n >= 0) {
      value.resize(static_cast<std::size_t>(n));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

// Gives `to` exactly the extended attributes of `from` (access control lists among them); false
// when that cannot be done or checked.
bool copy_attributes(int from, int to) {
  std::vector<std::string> wanted, present;
  if (!attribute_names(from, wanted) || !attribute_names(to, present)) return false;
  for (const std::string& name : present) {  // inherited ones, such as a default ACL
    if (!std::binary_search(wanted.begin(), wanted.end(), name) &&
        ::fremovexattr(to, name.c_str()) != 0) {
      return false;
    }
  }
  std::vector<std::string> values(wanted.size());
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (!attribute_value(from, wanted[i], values[i]) ||
        ::fsetxattr(to, wanted[i].c_str(), values[i].data(), values[i].size(), 0) != 0) {
      return false;
    }
  }
  if (!attribute_names(to, present) || present != wanted) return false;
  std::string value;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (!attribute_value(to, wanted[i], value) || value != values[i]) return false;
  }
  return true;
}

// Gives `to` the owner, group, mode and extended attributes of `from`, whose status is `info`.
bool copy_file_status(int from, const struct stat& info, int to) {
  struct stat made;
  if (::fstat(to, &made) != 0) return false;
  if ((made.st_uid != info.st_uid || made.st_gid != info.st_gid) &&
      ::fchown(to, info.st_uid, info.st_gid) != 0) {
    return false;
  }
  if (::fchmod(to, info.st_mode & 07777) != 0 || !copy_attributes(from, to)) return false;
  // A bit the system cleared (a set-group-ID bit for a group the user is not in) shows here.
  return ::fstat(to, &made) == 0 && made.st_uid == info.st_uid && made.st_gid == info.st_gid &&
         made.st_mode == info.st_mode;
}

/// A new file beside a target, removed unless it is renamed over the target.
class Temporary {
 public:
  Temporary() = default;
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() {
    fd_.close();
    if (name_.empty()) return;
    const SignalBlock block;
    ::unlink(name_.c_str());
    g_temporary.store(nullptr);
  }

  /// Creates ".<name>.XXXXXX" in the directory of `target`, with `mode` as open would apply it.
  bool create(const std::string& target, mode_t mode) {
    const std::size_t slash = target.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    constexpr std::size_t kMaxBase = 255 - 8;  // the dot, the name, the dot and six characters
    std::string name = target.substr(0, base) + "." +
                       target.substr(base, std::min(target.size() - base, kMaxBase)) + ".XXXXXX";
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    std::uint64_t state = static_cast<std::uint64_t>(::getpid()) << 32 ^
                          static_cast<std::uint64_t>(now.tv_nsec) ^
                          static_cast<std::uint64_t>(now.tv_sec) << 20;
    for (int attempt = 0; attempt < 100; ++attempt) {
      for (std::size_t i = name.size() - 6; i < name.size(); ++i) name[i] = name_char(state);
      const SignalBlock block;
      fd_ =
          Descriptor(::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode));
      if (fd_) {
        name_ = std::move(name);
        g_temporary.store(name_.c_str());
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

  int fd() const { return fd_.get(); }
  /// Closes the file; false when the close reports a write that failed. The bytes are not
  /// forced to the device: the rename guards against a run that fails or is interrupted, and a
  /// sync on every run would cost a fifth of its time. `kept`, when given, is a second
  /// descriptor of the file that stays open for reading it back.
  bool finish(Descriptor* kept = nullptr) {
    if (kept != nullptr) *kept = Descriptor(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
    return fd_.close();
  }
  /// Renames the file over `target`; 0, or the errno of the failed rename.
  int rename_over(const std::string& target) {
    const SignalBlock block;
    if (::rename(name_.c_str(), target.c_str()) != 0) return errno;
    g_temporary.store(nullptr);
    name_.clear();
    return 0;
  }

 private:
  std::string name_;
  Descriptor fd_;
};

enum class Replacement { kDone, kFailed, kNotKept };

// Takes the bytes of an output into the open file `fd`, in whole pieces of kPieceBytes at
// offsets that are multiples of it, and the rest at finish(): the page cache then holds the file
// in large pages rather than many small ones, which costs less to write and to drop. After a
// failed write it drops the rest.
class FileSink : public OutputSink {
 public:
  explicit FileSink(int fd) : fd_(fd), carry_(new char[kPieceBytes]) {}
  void write(std::string_view bytes) override {
    if (!ok_) return;
    if (carried_ > 0) {
      const std::size_t take = std::min(kPieceBytes - carried_, bytes.size());
      std::memcpy(carry_.get() + carried_, bytes.data(), take);
      carried_ += take;
      bytes.remove_prefix(take);
      if (carried_ < kPieceBytes) return;
      carried_ = 0;
      if (!(ok_ = write_all(fd_, {carry_.get(), kPieceBytes}))) return;
    }
    const std::size_t whole = bytes.size() - bytes.size() % kPieceBytes;
    if (whole > 0 && !(ok_ = write_all(fd_, bytes.substr(0, whole)))) return;
    bytes.remove_prefix(whole);
    if (!bytes.empty()) std::memcpy(carry_.get(), bytes.data(), bytes.size());
    carried_ = bytes.size();
  }
  /// Writes what is still carried; whether every byte was written.
  bool finish() {
    if (ok_ && carried_ > 0) ok_ = write_all(fd_, {carry_.get(), carried_});
    carried_ = 0;
    return ok_;
  }

 private:
  int fd_;
  std::unique_ptr<char[]> carry_;
  std::size_t carried_ = 0;
  bool ok_ = true;
};

// Holds the bytes of an output whole, for a rewrite in place.
class MemorySink : public OutputSink {
 public:
  void write(std::string_view bytes) override { bytes_.append(bytes); }
  std::string& bytes() { return bytes_; }

 private:
  std::string bytes_;
};

// The `size` bytes of the file `fd` from its start; false when they cannot all be read.
bool read_back(int fd, std::size_t size, std::string& bytes) {
  bytes.assign(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes the bytes `produce` makes to a temporary file beside the file that `name` leads to,
// as they are made, and renames it over that file, when the rename keeps all that the target
// had. `existing` is the target's status and `target` its open descriptor, or null and -1 when
// there is no file yet. kNotKept: nothing was changed, and the target is to be written in place
// instead; with `written` set, the bytes are in it already (read back from the temporary file
// whose rename was refused), else they are not made yet.
Replacement replace_with_copy(const std::string& name, const struct stat* existing, int target,
                              const std::function<void(OutputSink&)>& produce, std::string& written,
                              bool& made) {
  made = false;
  std::string path;
  if (!resolve_links(name, path)) return Replacement::kNotKept;
  if (existing != nullptr) {
    // The link must still lead to the file that was opened.
    struct stat now;
    if (::stat(path.c_str(), &now) != 0 || now.st_dev != existing->st_dev ||
        now.st_ino != existing->st_ino) {
      return Replacement::kNotKept;
    }
  }
  Temporary temp;
  // A new file gets the mode a plain create would give it: umask or the default ACL applied.
  if (!temp.create(path, existing != nullptr ? 0600 : 0666)) return Replacement::kNotKept;
  if (existing != nullptr && !copy_file_status(target, *existing, temp.fd())) {
    return Replacement::kNotKept;
  }
  FileSink sink(temp.fd());
  produce(sink);
  struct stat info;
  if (!sink.finish() || ::fstat(temp.fd(), &info) != 0) return Replacement::kFailed;
  // Where a rename may be refused, a second descriptor keeps the bytes readable for the
  // rewrite in place that follows.
  Descriptor kept;
  if (!temp.finish(existing != nullptr ? &kept : nullptr)) return Replacement::kFailed;
  test_pause("temporary", name);
  const int error = temp.rename_over(path);
  if (error == 0) return Replacement::kDone;
  // A sticky directory may refuse the rename; the target is still open and writable.
  const bool refused = error == EPERM || error == EACCES || error == EBUSY || error == EXDEV;
  if (!refused || existing == nullptr) return Replacement::kFailed;
  if (!read_back(kept.get(), static_cast<std::size_t>(info.st_size), written)) {
    return Replacement::kFailed;
  }
  made = true;
  return Replacement::kNotKept;
}

// How long an in-place rewrite waits for another run to finish writing the same file.
constexpr int kLockSeconds = 5;

// Takes an exclusive lock on the open regular file `fd`, so that two runs rewriting it in place
// write one after the other; a run that holds it for longer than kLockSeconds fails the write
// (EWOULDBLOCK), never a wait without end. Where the file system has no locks, none is taken.
bool lock_for_rewrite(int fd, const std::string& name) {
  bool waiting = false;
  timespec deadline{};
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return true;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if (!waiting) {
      waiting = true;
      test_pause("waiting", name);
      ::clock_gettime(CLOCK_MONOTONIC, &deadline);
      deadline.tv_sec += kLockSeconds;
    } else if (now.tv_sec > deadline.tv_sec ||
               (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec)) {
      errno = EWOULDBLOCK;
      return false;
    }
    const timespec step{0, 10'000'000};
    ::nanosleep(&step, nullptr);
  }
}

// Whether `size` bytes fit under the file size limit: with KEEP_SIZE, a reservation does not
// meet the limit, and the write would then meet it midway.
bool within_file_size_limit(std::size_t size) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  if (size <= limit.rlim_cur) return true;
  errno = EFBIG;
  return false;
}

// Reserves the space of `size` bytes from the start of the file without changing its length,
// so that a full disk fails here, before a byte changes, and a kill after it leaves the file as
// it was. A file system that cannot reserve so gets no reservation (true).
bool reserve_space(int fd, std::size_t size) {
  int result;
  while ((result = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size))) != 0 &&
         errno == EINTR) {
  }
  return result == 0 || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL;
}

// Writes `bytes` into the open target `name`. A regular file is locked, the signals are held
// off, and its space is reserved, so that a full disk or a size limit fails before any byte is
// changed; then the bytes go over the old ones and the length is cut to theirs, and closing the
// file releases the lock. A FIFO or a device has no earlier content to keep: a signal may still
// end a write that waits on it.
OutputResult write_in_place(Descriptor& target, const std::string& name, std::string_view bytes) {
  struct stat info;
  if (::fstat(target.get(), &info) != 0) return OutputResult::kNotWritten;
  const bool regular = S_ISREG(info.st_mode);
  // Opened without blocking so that a FIFO without a reader fails; writes may block now.
  const int flags = ::fcntl(target.get(), F_GETFL);
  if (flags < 0 || ::fcntl(target.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return OutputResult::kNotWritten;
  }
  std::optional<SignalBlock> block;
  if (regular) {
    if (!lock_for_rewrite(target.get(), name) || !within_file_size_limit(bytes.size())) {
      return OutputResult::kNotWritten;
    }
    block.emplace();
    if (!bytes.empty() && !reserve_space(target.get(), bytes.size())) {
      return OutputResult::kNotWritten;
    }
    test_pause("reserved", name);
  }
  if (!write_all(target.get(), bytes)) return OutputResult::kNotWritten;
  if (regular && ::ftruncate(target.get(), static_cast<off_t>(bytes.size())) != 0) {
    return OutputResult::kNotWritten;
  }
  return target.close() ? OutputResult::kWritten : OutputResult::kNotWritten;
}

}  // namespace

sigset_t termination_signals() {
  // Each signal whose default action ends the process or dumps core, SIGKILL aside.
  static constexpr int kSignals[] = {
      SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGPIPE, SIGALRM,
      SIGTERM,   SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,
#ifdef SIGSTKFLT
      SIGSTKFLT,
#endif
  };
  // The faults: under the sanitizers, their handlers report them.
  static constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
  sigset_t signals;
  sigemptyset(&signals);
  for (const int s : kSignals) sigaddset(&signals, s);
  if (!kFaultSignalsToSanitizers) {
    for (const int s : kFaults) sigaddset(&signals, s);
  }
  // The real-time ones, and those the C library keeps for itself that the tool handles.
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&signals, s);
  for (int k = 0; k < g_library_count; ++k) add_to_set(signals, g_library_signals[k]);
  return signals;
}

void block_termination_signals(sigset_t* before) {
  const sigset_t signals = termination_signals();
  change_thread_mask(SIG_BLOCK, &signals, before);
}

void set_signal_mask(const sigset_t& mask) {
  change_thread_mask(SIG_SETMASK, &mask, nullptr);
}

void remove_temporary_files_on_signals() {
  // The C library's own signals that still have their default action are handled too.
  g_library_count = 0;
  for (int s = 1; s < SIGRTMIN; ++s) {
    KernelAction current{};
    if (is_library_signal(s) &&
        ::syscall(SYS_rt_sigaction, s, nullptr, &current, kKernelSetBytes) == 0 &&
        current.handler == SIG_DFL) {
      g_library_signals[g_library_count++] = s;
    }
  }
  const sigset_t handled = termination_signals();
  int installed = 0;  // a signal given the handler through sigaction
  for (int signal_number = 1; signal_number <= SIGRTMAX; ++signal_number) {
    if (sigismember(&handled, signal_number) != 1) continue;
    // All of them wait while the handler runs, this one included; it is reset to its default
    // action, so that the handler ends the process by raising it again.
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    action.sa_mask = handled;
    action.sa_flags = SA_RESETHAND;
    struct sigaction previous {};
    if (::sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN &&
        ::sigaction(signal_number, &action, nullptr) == 0) {
      installed = signal_number;
    }
  }
  // The C library's signals take the very action it gave that one, as the kernel holds it.
  if (g_library_count == 0) return;
  KernelAction action{};
  if (installed == 0 ||
      ::syscall(SYS_rt_sigaction, installed, nullptr, &action, kKernelSetBytes) != 0) {
    g_library_count = 0;
    return;
  }
  for (int k = 0; k < g_library_count; ++k) {
    ::syscall(SYS_rt_sigaction, g_library_signals[k], &action, nullptr, kKernelSetBytes);
  }
}

OutputResult write_output_file(const std::string& name, std::string_view bytes) {
  return write_output_file(name, [bytes](OutputSink& sink) { sink.write(bytes); });
}

OutputResult write_output_file(const std::string& name,
                               const std::function<void(OutputSink&)>& produce) {
  constexpr int kOpen = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  // Opening the name itself first refuses what opening it for writing would refuse.
  Descriptor target(::open(name.c_str(), kOpen));
  if (!target && errno != ENOENT) return OutputResult::kNotCreated;
  struct stat info;
  if (target && ::fstat(target.get(), &info) != 0) return OutputResult::kNotWritten;
  MemorySink held;
  bool made = false;
  if (!target || (S_ISREG(info.st_mode) && info.st_nlink == 1)) {
    switch (replace_with_copy(name, target ? &info : nullptr, target.get(), produce, held.bytes(),
                              made)) {
      case Replacement::kDone:
        return OutputResult::kWritten;
      case Replacement::kFailed:
        return OutputResult::kNotWritten;
      case Replacement::kNotKept:
        break;
    }
  }
  if (!target) {
    target = Descriptor(::open(name.c_str(), kOpen | O_CREAT, 0666));
    if (!target) return OutputResult::kNotCreated;
  }
  // A rewrite in place has all its bytes before it starts.
  if (!made) produce(held);
  return write_in_place(target, name, held.bytes());
}
