// xsd2cwmp: translates the printing-service schema in the working directory into a CWMP data
// model. With --check, a report of the run's findings follows on standard error.
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlmemory.h>
#include <libxml/xmlversion.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <new>
#include <optional>

#include "driver/check.h"
#include "driver/driver.h"
#include "messages/messages.h"
#include "util/os.h"

namespace {

// Opens /dev/null on each standard descriptor that is closed, so that no file the run opens
// can take its number and receive the console text.
void fill_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    // open takes the lowest free number, which is `fd`; anything else is not ours to keep.
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

// The exit status when the command line ends the process before the run: a command line the
// tool does not accept, help and version read and write no file, in that order, and the run's
// directories are entered before anything else is read.
std::optional<int> status_before_the_run(const Options& options) {
  if (options.usage_error != UsageError::kNone) {
    print_usage_error(options);
    return kUsageStatus;
  }
  if (options.help || options.version) {
    if (options.help) {
      print_usage();
    } else {
      print_version();
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (!enter_directories(options)) return kUsageStatus;
  return std::nullopt;
}

// Sets up what the whole process shares with the run: the parser's messages, the signals and the
// allocator.
void set_up_process() {
  // The parser's messages go to standard error, after what was printed before the parse; the
  // walk's thread sets the handler for itself.
  xmlSetGenericErrorFunc(nullptr, parser_message);

  // A file size limit fails the write that meets it instead of ending the process with the
  // temporary file in place; a reader of standard output that went away loses the messages, not
  // the run. Any other signal that ends the run leaves no temporary file behind.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  remove_temporary_files_on_signals();

#ifdef M_ARENA_MAX
  // The run allocates on one thread at a time (the walk's own): keep it on the main heap rather
  // than a slower new arena. The run makes and frees hundreds of thousands of small blocks; with
  // fast bins, each large free would first sweep them all together again.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MXFAST, 0);
#endif
}

// Runs the stages, then reports what they met; the exit status.
int run_and_report(const Options& options) {
  g_findings.enabled = options.check;
  run_translation(options);
  std::fflush(stdout);
  if (!options.check) return 0;
  end_open_line(stderr);
  return report_check(stderr);
}

// Releases what the process still holds, so that a leak check sees every block go back.
void release_at_exit() {
  // Should even this fail for want of memory, the findings are released at exit all the same.
  try {
    g_findings = RunFindings{};
  } catch (const std::bad_alloc&) {
  }
  xmlCleanupParser();
#if LIBXML_VERSION < 21200
  xmlMemoryDump();  // later versions deprecate it, and 2.15 keeps it as a no-op
#endif
}

}  // namespace

int main(int argc, char** argv) {
  fill_standard_descriptors();
  const Options options = parse_options(argc, argv);
  if (const std::optional<int> status = status_before_the_run(options)) return *status;
  set_up_process();
  const int status = run_and_report(options);
  release_at_exit();
  return status;
}
