// The operating-system layer: file descriptors, the output files (written whole or not at all,
// under a lock where rewritten in place) and the termination signals that go with them.
#pragma once

#include <signal.h>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

/// The one owner of a file descriptor: move-only, closed when it ends or when close() is
/// called, which reports whether the close succeeded.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    const int saved_errno = errno;  // a failure that ended the owner's work keeps its reason
    close();
    errno = saved_errno;
  }

  explicit operator bool() const { return fd_ >= 0; }
  int get() const { return fd_; }
  /// Gives the descriptor up to another owner: it is no longer closed here.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  /// Closes the descriptor, if open; false when the close reports an error (a write that
  /// failed late, say), with errno telling which.
  bool close();

 private:
  int fd_;
};

/// The reason given for a file that opens but is no regular file, beside the errno values.
inline constexpr int kNotRegularFile = -1;

/// Opens `name` for reading only when it is a regular file, without blocking on a FIFO or a
/// device first; the check is made on the open descriptor, so the file read is the file checked.
/// `opened`, when given, tells whether `name` could be opened at all; `error`, when given, gets
/// why the result is no descriptor: the errno value of the open, or kNotRegularFile.
Descriptor open_regular_file(const char* name, bool* opened = nullptr, int* error = nullptr);

/// How writing an output file went.
enum class OutputResult {
  kWritten,     // the file holds `bytes` and nothing else
  kNotCreated,  // the file could not be created or opened; it is as it was
  kNotWritten,  // opening worked, writing failed
};

/// Takes the bytes of an output file as they are made.
class OutputSink {
 public:
  /// A file takes its bytes in whole pieces of this size, each at an offset that is a multiple
  /// of it; bytes sent in whole pieces go to the file without a copy.
  static constexpr std::size_t kPieceBytes = std::size_t{64} * 1024;

  virtual ~OutputSink() = default;
  /// Appends `bytes` to the output.
  virtual void write(std::string_view bytes) = 0;
};

/// Makes `bytes` the whole content of the file `name`, following symbolic links and writing into
/// FIFOs and devices. A regular file is replaced by a complete temporary copy beside it where the
/// rename keeps its mode, owner, group, links and extended attributes; otherwise it is
/// rewritten in place under an exclusive lock (waiting a few seconds at most for another run
/// that holds it), with its space reserved first and every termination signal held off. On a
/// failure, errno tells why.
OutputResult write_output_file(const std::string& name, std::string_view bytes);
/// The same for the bytes that `produce` writes into the sink it is given. Where the file is
/// replaced by a copy, they go to the copy as they are made, so that they are never held whole;
/// a rewrite in place has them all first. `produce` is called once.
OutputResult write_output_file(const std::string& name,
                               const std::function<void(OutputSink&)>& produce);

/// Installs, for each termination signal that is not ignored, a handler that removes the
/// temporary file being written, if any, and then ends the process by the same signal. Those
/// that the C library keeps for its threads (32 and 33 with glibc) are among them while they
/// have their default action.
void remove_temporary_files_on_signals();

/// The termination signals: every signal whose default action ends the process or dumps core
/// (SIGKILL aside, the real-time ones included), less, in a sanitizer build, the faults
/// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS), which the sanitizers report.
/// The thread writing output files must be the one to receive them. The set holds the C
/// library's own signals that the handler takes, which sigprocmask and pthread_sigmask leave
/// out: a mask with them is set by the two calls below.
sigset_t termination_signals();
/// Blocks the termination signals in this thread; `before`, when given, gets its mask as it was.
void block_termination_signals(sigset_t* before = nullptr);
/// Gives this thread the signal mask `mask`, the C library's own signals included.
void set_signal_mask(const sigset_t& mask);
