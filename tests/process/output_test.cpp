// End-to-end runs on outputs that are links, devices, FIFOs, shared or protected files, under a
// file size limit, on full devices and file systems and under signals: the file system after a
// run is what a plain write would leave, and a failing or interrupted run leaves no half-written
// or stray file.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>  // IWYU pragma: keep (SYS_pidfd_open)
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "test_support.h"
#include "util/build.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kList = "Translation_element_list.txt";
constexpr const char* kModel = "CWMP_DataModel.xml";
constexpr uid_t kNobody = 65534;

const std::string kHead =
    "\"Naming_Optimize.txt\" not found\n"
    "\nschemaLocation (includes and imports): Reading files"
    "\nListing all elements and types.";
const std::string kCreating = "\nCreating DM \"CWMP_DataModel.xml\".";
const std::string kOldList = "an earlier list\n";
const std::string kOldModel = "an earlier model\n";

/// What the child does before it runs the tool.
struct RunOptions {
  bool as_nobody = false;            // drop to the user nobody (when running as root)
  rlim_t file_size = RLIM_INFINITY;  // RLIMIT_FSIZE
  bool ignore_sigxfsz = true;        // as a shell may have it; the tool ignores it itself
  mode_t umask = 022;
  int ignored_signal = 0;    // a signal the tool starts with ignored
  std::string bind_file;     // a file mounted over the model, in a mount namespace of the child
  int pause_socket = -1;     // the run's end of a Pauses socket: the run stops at each pause point
  bool tool_itself = false;  // the tool as built for use, which has no pause points
  std::string dir;           // the working directory, when not the test's own
  bool standard = false;     // the run writes the published format (--standard)
};

/// The test's end of a run's pause points: the tool, given the other end, stops at each one
/// and names it ("reserved CWMP_DataModel.xml") until resumed.
class Pauses {
 public:
  Pauses() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
      ours_ = ends[0];
      theirs_ = ends[1];
    }
  }
  ~Pauses() {
    release();
    started();
  }
  Pauses(const Pauses&) = delete;
  Pauses& operator=(const Pauses&) = delete;

  int theirs() const { return theirs_; }
  /// Closes the run's end here, once the run has it.
  void started() {
    if (theirs_ >= 0) ::close(theirs_);
    theirs_ = -1;
  }
  /// The next pause point the run stands at; empty when the run ended or a minute passed.
  std::string next() {
    std::string line;
    char c;
    for (;;) {
      pollfd fd{ours_, POLLIN, 0};
      if (::poll(&fd, 1, 60'000) <= 0 || ::read(ours_, &c, 1) != 1) return "";
      if (c == '\n') return line;
      line += c;
    }
  }
  /// Lets the run go on from its pause point.
  void resume() const { EXPECT_EQ(::write(ours_, "g", 1), 1); }
  /// Lets the run go on without stopping again.
  void release() {
    if (ours_ >= 0) ::close(ours_);
    ours_ = -1;
  }

 private:
  int ours_ = -1;
  int theirs_ = -1;
};

struct Outcome {
  int status = 0;  // as waitpid gives it
  std::string output;
};

std::string names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  std::string text;
  for (const std::string& name : names) text += name + " ";
  return text;
}

ino_t inode_of(const char* name) {
  struct stat info;
  return ::stat(name, &info) == 0 ? info.st_ino : 0;
}

bool is_root() {
  return ::geteuid() == 0;
}

class OutputTest : public TempDirTest {
 protected:
  void TearDown() override {
    // A test may leave the directory without write permission or a file without links.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    TempDirTest::TearDown();
  }

  /// The inputs of a run, and the outputs a plain run (or with `standard`, a --standard run)
  /// makes of them.
  void inputs(const std::string& schema = kRoadSchema, bool standard = false) {
    write_file("PrintService.xsd", schema);
    write_file("Translation_rules.txt", "string-->string int-->int");
    fs::create_directory("fresh");
    fs::copy("PrintService.xsd", "fresh/PrintService.xsd");
    fs::copy("Translation_rules.txt", "fresh/Translation_rules.txt");
    full_output_ = run_tool(dir_ / "fresh", standard ? "--standard" : "");
    new_list_ = read_file("fresh/" + std::string(kList));
    new_model_ = read_file("fresh/" + std::string(kModel));
    fs::remove_all("fresh");
    ASSERT_EQ(full_output_, kHead + kCreating);
  }

  /// Starts the tool in the test directory; its standard output goes into a pipe, since a file
  /// would fall under the file size limit. What it prints fits into the pipe.
  pid_t start(const RunOptions& options = {}) {
    const std::string dir = options.dir.empty() ? dir_.string() : options.dir;
    const bool drop = options.as_nobody && is_root();
    // The environment is made before the fork: the child may only make async-signal-safe calls.
    std::vector<std::string> variables;
    for (char** v = environ; *v != nullptr; ++v) {
      if (std::strncmp(*v, "XSD2CWMP_TEST_PAUSE_FD=", 23) != 0) variables.emplace_back(*v);
    }
    constexpr int kPauseFd = 3;
    if (options.pause_socket >= 0) {
      variables.push_back("XSD2CWMP_TEST_PAUSE_FD=" + std::to_string(kPauseFd));
    }
    std::vector<char*> env;
    env.reserve(variables.size() + 1);
    for (std::string& v : variables) env.push_back(v.data());
    env.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid != 0) {
      ::close(out[1]);
      out_[pid] = out[0];
      return pid;
    }
    // Only async-signal-safe calls from here on: the test process has threads.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s = 1; s <= SIGRTMAX; ++s) {
      if (s != SIGKILL && s != SIGSTOP) ::signal(s, SIG_DFL);
    }
    if (options.ignored_signal != 0) ::signal(options.ignored_signal, SIG_IGN);
    const rlimit no_core{0, 0};  // a signal that dumps core leaves no core file behind
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::dup2(out[1], 1) < 0 || ::dup2(null, 2) < 0 || ::dup2(null, 0) < 0 ||
        ::chdir(dir.c_str()) != 0 || ::setrlimit(RLIMIT_CORE, &no_core) != 0 ||
        (options.pause_socket >= 0 && ::dup2(options.pause_socket, kPauseFd) < 0)) {
      ::_exit(126);
    }
    if (!options.bind_file.empty() &&
        (::unshare(CLONE_NEWNS) != 0 ||
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
         ::mount(options.bind_file.c_str(), kModel, nullptr, MS_BIND, nullptr) != 0)) {
      ::_exit(126);
    }
    ::umask(options.umask);
    if (options.file_size != RLIM_INFINITY) {
      const rlimit limit{options.file_size, options.file_size};
      if (options.ignore_sigxfsz) ::signal(SIGXFSZ, SIG_IGN);
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    if (drop && (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                 ::setresuid(kNobody, kNobody, kNobody) != 0)) {
      ::_exit(126);
    }
    // Only the tests' build of the tool has the pause points.
    char binary[] = XSD2CWMP_BINARY;
    char paused[] = XSD2CWMP_PAUSED_BINARY;
    char* const tool = options.pause_socket >= 0 && !options.tool_itself ? paused : binary;
    char standard[] = "--standard";
    char* argv[] = {tool, options.standard ? standard : nullptr, nullptr};
    ::execve(tool, argv, env.data());
    ::_exit(127);
  }

  /// Starts the tool stopping at each pause point that `pauses` is told of.
  pid_t start_paused(Pauses& pauses, RunOptions options = {}) {
    options.pause_socket = pauses.theirs();
    const pid_t pid = start(options);
    pauses.started();
    return pid;
  }

  Outcome wait_for_event(pid_t pid) {
    Outcome outcome;
    const int out = out_[pid];
    out_.erase(pid);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out, buffer, sizeof buffer)) != 0) {
      if (n > 0) outcome.output.append(buffer, static_cast<std::size_t>(n));
      if (n < 0 && errno != EINTR) break;
    }
    ::close(out);
    while (::waitpid(pid, &outcome.status, 0) < 0 && errno == EINTR) {
    }
    return outcome;
  }

  Outcome run_to_end(const RunOptions& options = {}) { return wait_for_event(start(options)); }

  /// Runs the tool; skips the test when the child could not become nobody or start the tool.
  std::optional<Outcome> run_or_skip(const RunOptions& options) {
    Outcome outcome = run_to_end(options);
    if (WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) >= 126) return std::nullopt;
    return outcome;
  }

  void old_outputs() {
    write_file(kList, kOldList);
    write_file(kModel, kOldModel);
  }

  std::map<pid_t, int> out_;  // the read end of each running tool's standard output
  std::string full_output_;
  std::string new_list_;
  std::string new_model_;
};

#define SKIP_UNLESS_RUN(outcome)                                                    \
  if (!(outcome)) GTEST_SKIP() << "the tool cannot be run as the user nobody here"; \
  ASSERT_TRUE(WIFEXITED((outcome)->status))

// ---- Symbolic links ---------------------------------------------------------------------------

struct LinkCase {
  const char* label;
  std::string list_link;   // what the link named after the list holds; %D is the directory
  std::string model_link;  // the same for the model
  bool targets_exist;      // the files the links lead to hold earlier content
};

std::string expand(std::string text, const fs::path& dir) {
  const std::size_t at = text.find("%D");
  if (at != std::string::npos) text.replace(at, 2, dir.string());
  return text;
}

TEST_F(OutputTest, SymbolicLinksAreWrittenThrough) {
  const LinkCase cases[] = {
      {"relative", "repo/list.txt", "repo/model.xml", true},
      {"absolute", "%D/repo/list.txt", "%D/repo/model.xml", true},
      {"dangling relative", "repo/list.txt", "repo/model.xml", false},
      {"dangling absolute", "%D/repo/list.txt", "%D/repo/model.xml", false},
      {"through a linked directory", "linked/list.txt", "linked/model.xml", true},
      {"a chain of two links", "repo/hop-list", "repo/hop-model", true},
  };
  inputs();
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all("repo");
    fs::remove("linked");
    fs::create_directory("repo");
    fs::create_directory_symlink("repo", "linked");
    fs::create_symlink("list.txt", "repo/hop-list");
    fs::create_symlink("model.xml", "repo/hop-model");
    if (c.targets_exist) {
      write_file("repo/list.txt", kOldList);
      write_file("repo/model.xml", kOldModel);
    }
    fs::remove(kList);
    fs::remove(kModel);
    fs::create_symlink(expand(c.list_link, dir_), kList);
    fs::create_symlink(expand(c.model_link, dir_), kModel);
    const Outcome outcome = run_to_end();
    EXPECT_EQ(outcome.output, full_output_);
    EXPECT_EQ(fs::read_symlink(kList), expand(c.list_link, dir_));
    EXPECT_EQ(fs::read_symlink(kModel), expand(c.model_link, dir_));
    EXPECT_EQ(read_file("repo/list.txt"), new_list_);
    EXPECT_EQ(read_file("repo/model.xml"), new_model_);
    EXPECT_EQ(names_in("repo"), "hop-list hop-model list.txt model.xml ");
  }
  EXPECT_EQ(names_in(dir_), std::string(kModel) + " PrintService.xsd " + kList +
                                " Translation_rules.txt linked repo ");
}

TEST_F(OutputTest, LinksThatLeadNowhereEndTheRunAtTheList) {
  inputs();
  write_file(kModel, kOldModel);
  for (const char* link : {"missing/list.txt", kList}) {  // a missing directory, a loop
    SCOPED_TRACE(link);
    fs::remove(kList);
    fs::create_symlink(link, kList);
    EXPECT_EQ(run_to_end().output, kHead + "\nerror: could not create file " + kList);
    EXPECT_EQ(read_file(kModel), kOldModel);
    EXPECT_EQ(names_in(dir_),
              std::string(kModel) + " PrintService.xsd " + kList + " Translation_rules.txt ");
  }
}

// ---- Modes, owners, extended attributes and hard links --------------------------------------

TEST_F(OutputTest, ModesAreKeptAndNewFilesGetTheUmask) {
  inputs();
  struct ModeCase {
    fs::perms mode;
    mode_t umask;
  };
  const ModeCase modes[] = {
      {fs::perms(0600), 022}, {fs::perms(0640), 022}, {fs::perms(0666), 077}, {fs::perms(0604), 0}};
  for (const ModeCase& m : modes) {
    SCOPED_TRACE(static_cast<int>(m.mode));
    old_outputs();
    fs::permissions(kList, m.mode);
    fs::permissions(kModel, m.mode);
    RunOptions options;
    options.umask = m.umask;
    EXPECT_EQ(run_to_end(options).output, full_output_);
    EXPECT_EQ(fs::status(kList).permissions(), m.mode);
    EXPECT_EQ(fs::status(kModel).permissions(), m.mode);
    EXPECT_EQ(read_file(kModel), new_model_);
  }

  // A new file gets what a plain create gives it: the umask applied.
  fs::remove(kList);
  fs::remove(kModel);
  RunOptions options;
  options.umask = 027;
  run_to_end(options);
  EXPECT_EQ(fs::status(kList).permissions(), fs::perms(0640));
  EXPECT_EQ(fs::status(kModel).permissions(), fs::perms(0640));
}

// An extended attribute and an access control list (user nobody may read and write).
TEST_F(OutputTest, ExtendedAttributesAndAclsAreKept) {
  inputs();
  old_outputs();
  const std::string tag = "kept";
  const std::string acl =
      acl_bytes({{0x01, 6}, {0x02, 6, kNobody}, {0x04, 4}, {0x10, 6}, {0x20, 4}});
  if (::setxattr(kModel, "user.tag", tag.data(), tag.size(), 0) != 0 ||
      ::setxattr(kModel, "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "no extended attributes or ACLs here: " << std::strerror(errno);
  }
  const ino_t before = inode_of(kModel);
  EXPECT_EQ(run_to_end().output, full_output_);
  EXPECT_NE(inode_of(kModel), before);  // the copy took the attributes, and was renamed
  char value[256];
  const ssize_t n = ::getxattr(kModel, "user.tag", value, sizeof value);
  EXPECT_EQ(std::string(value, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), tag);
  const ssize_t m = ::getxattr(kModel, "system.posix_acl_access", value, sizeof value);
  EXPECT_EQ(std::string(value, static_cast<std::size_t>(std::max<ssize_t>(m, 0))), acl);
  EXPECT_EQ(read_file(kModel), new_model_);
}

// A second hard link sees the new content; as root, files of another user keep owner and group.
TEST_F(OutputTest, HardLinksOwnersAndGroupsAreKept) {
  inputs();
  old_outputs();
  fs::create_hard_link(kModel, "model-copy.xml");
  fs::create_hard_link(kList, "list-copy.txt");
  EXPECT_EQ(run_to_end().output, full_output_);
  EXPECT_EQ(read_file("model-copy.xml"), new_model_);
  EXPECT_EQ(read_file("list-copy.txt"), new_list_);
  EXPECT_EQ(fs::hard_link_count(kModel), 2u);
  EXPECT_TRUE(fs::equivalent(kModel, "model-copy.xml"));
  EXPECT_TRUE(fs::equivalent(kList, "list-copy.txt"));

  // Files of another user: as root, the owner and group stay.
  if (!is_root()) SKIP_AS_USER("giving files to another user");
  fs::remove("model-copy.xml");
  fs::remove("list-copy.txt");
  old_outputs();
  ASSERT_EQ(::chown(kList, kNobody, kNobody), 0);
  ASSERT_EQ(::chown(kModel, kNobody, 0), 0);
  EXPECT_EQ(run_to_end().output, full_output_);
  struct stat info;
  ASSERT_EQ(::stat(kList, &info), 0);
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(info.st_gid, kNobody);
  ASSERT_EQ(::stat(kModel, &info), 0);
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(info.st_gid, 0u);
  EXPECT_EQ(read_file(kList), new_list_);
}

// A file mounted over the model (as a container mounts one in): the rename is refused, and the
// file is written in place.
TEST_F(OutputTest, AFileMountedOverTheModelIsWrittenInPlace) {
  if (!is_root()) SKIP_AS_USER("making a mount namespace");
  inputs();
  const fs::path mounted = dir_.parent_path() / (dir_.filename().string() + ".mounted");
  write_file(mounted, kOldModel);
  write_file(kModel, "");
  RunOptions options;
  options.bind_file = mounted.string();
  const std::optional<Outcome> outcome = run_or_skip(options);
  const std::string written = read_file(mounted);
  fs::remove(mounted);
  if (!outcome) GTEST_SKIP() << "no mount namespace can be made here";
  ASSERT_TRUE(WIFEXITED(outcome->status));
  EXPECT_EQ(outcome->output, full_output_);
  EXPECT_EQ(written, new_model_);
  EXPECT_EQ(read_file(kModel), "");  // the file below the mount
  EXPECT_EQ(names_in(dir_),
            std::string(kModel) + " PrintService.xsd " + kList + " Translation_rules.txt ");
}

// ---- Targets that are not regular files ------------------------------------------------------

TEST_F(OutputTest, DevNullAndAFifoWithAReaderAreWrittenInto) {
  inputs();
  fs::create_symlink("/dev/null", kList);
  ASSERT_EQ(::mkfifo(kModel, 0644), 0);
  // The reader opens first; the small data model fits into the FIFO, so the run ends before
  // the reader reads.
  const int reader = ::open(kModel, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const Outcome outcome = run_to_end();
  std::string read;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(reader, buffer, sizeof buffer)) > 0) {
    read.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(reader);
  EXPECT_EQ(outcome.output, full_output_);
  EXPECT_EQ(read, new_model_);
  EXPECT_TRUE(fs::is_symlink(kList));
  EXPECT_TRUE(fs::is_fifo(kModel));
  EXPECT_EQ(names_in(dir_),
            std::string(kModel) + " PrintService.xsd " + kList + " Translation_rules.txt ");
}

// A FIFO that nobody reads does not hang the run (the test has a CTest timeout).
TEST_F(OutputTest, AFifoWithoutAReaderIsNotOpened) {
  inputs();
  ASSERT_EQ(::mkfifo(kList, 0644), 0);
  write_file(kModel, kOldModel);
  EXPECT_EQ(run_to_end().output, kHead + "\nerror: could not create file " + kList);
  EXPECT_EQ(read_file(kModel), kOldModel);

  fs::remove(kList);
  fs::remove(kModel);
  ASSERT_EQ(::mkfifo(kModel, 0644), 0);
  EXPECT_EQ(run_to_end().output,
            full_output_ + "\nerror: could not save file " + std::string(kModel));
  EXPECT_EQ(read_file(kList), new_list_);
  EXPECT_TRUE(fs::is_fifo(kModel));
}

// ---- Directories the user may not write into -------------------------------------------------

// The directory and the files belong to root and the tool runs as nobody; without root, the
// directory and files are the user's own, which tests the read-only directory only.
TEST_F(OutputTest, WritableFilesInAReadOnlyOrAStickyDirectoryAreRewritten) {
  inputs();
  struct DirCase {
    const char* label;
    fs::perms mode;
  };
  const DirCase cases[] = {{"read-only", fs::perms(0555)}, {"sticky", fs::perms(01777)}};
  for (const DirCase& c : cases) {
    SCOPED_TRACE(c.label);
    if (!is_root() && c.mode == fs::perms(01777)) {
      SKIP_AS_USER("setting up a sticky directory of another user");
    }
    fs::permissions(dir_, fs::perms(0755));
    old_outputs();
    fs::permissions(kList, fs::perms(0666));
    fs::permissions(kModel, fs::perms(0666));
    struct stat before;
    ASSERT_EQ(::stat(kModel, &before), 0);
    fs::permissions(dir_, c.mode);
    RunOptions options;
    options.as_nobody = true;
    const std::optional<Outcome> outcome = run_or_skip(options);
    fs::permissions(dir_, fs::perms(0755));
    SKIP_UNLESS_RUN(outcome);
    EXPECT_EQ(outcome->output, full_output_);
    EXPECT_EQ(read_file(kList), new_list_);
    EXPECT_EQ(read_file(kModel), new_model_);
    struct stat after;
    ASSERT_EQ(::stat(kModel, &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // rewritten, not replaced
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(names_in(dir_),
              std::string(kModel) + " PrintService.xsd " + kList + " Translation_rules.txt ");
  }
}

// ---- Failing writes -------------------------------------------------------------------------

// A file size limit between nothing and the list, or between the list and the data model, on
// the rename path and on the in-place path (a read-only directory).
TEST_F(OutputTest, AFileSizeLimitLeavesEveryFileWholeAndEndsTheRunAtTheList) {
  inputs();
  ASSERT_LT(new_list_.size(), new_model_.size());
  struct LimitCase {
    const char* label;
    rlim_t limit;
    bool in_place;
    bool ignore_sigxfsz = true;
  };
  const rlim_t between = (new_list_.size() + new_model_.size()) / 2;
  const LimitCase cases[] = {{"list, renamed", 8, false},
                             {"model, renamed", between, false},
                             {"model, renamed, SIGXFSZ not ignored", between, false, false},
                             {"list, in place", 8, true},
                             {"model, in place", between, true}};
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.label);
    old_outputs();
    if (c.in_place) fs::permissions(dir_, fs::perms(0555));
    RunOptions options;
    options.file_size = c.limit;
    options.ignore_sigxfsz = c.ignore_sigxfsz;
    options.as_nobody = c.in_place;
    if (c.in_place) {
      fs::permissions(kList, fs::perms(0666));
      fs::permissions(kModel, fs::perms(0666));
    }
    const std::optional<Outcome> outcome = run_or_skip(options);
    fs::permissions(dir_, fs::perms(0755));
    SKIP_UNLESS_RUN(outcome);
    if (c.limit < new_list_.size()) {
      EXPECT_EQ(outcome->output, kHead + "\nerror: could not write file " + kList);
      EXPECT_EQ(read_file(kList), kOldList);
    } else {
      EXPECT_EQ(outcome->output, full_output_ + "\nerror: could not save file " + kModel);
      EXPECT_EQ(read_file(kList), new_list_);
    }
    EXPECT_EQ(read_file(kModel), kOldModel);
    EXPECT_EQ(names_in(dir_),
              std::string(kModel) + " PrintService.xsd " + kList + " Translation_rules.txt ");
  }
}

TEST_F(OutputTest, ALinkToDevFull) {
  inputs();
  if (!fs::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  write_file(kModel, kOldModel);
  fs::create_symlink("/dev/full", kList);
  EXPECT_EQ(run_to_end().output, kHead + "\nerror: could not write file " + kList);
  EXPECT_EQ(read_file(kModel), kOldModel);

  fs::remove(kList);
  fs::remove(kModel);
  write_file(kList, kOldList);
  fs::create_symlink("/dev/full", kModel);
  EXPECT_EQ(run_to_end().output, full_output_ + "\nerror: could not save file " + kModel);
  EXPECT_EQ(read_file(kList), new_list_);
  EXPECT_EQ(fs::read_symlink(kModel), "/dev/full");
}

/// A tmpfs of kBytes mounted over the folder `at` in a mount namespace of its own, which a child
/// process holds while this lives: the test and the tool reach it through that child's root
/// (/proc/PID/root), and it goes with the child.
class SmallFileSystem {
 public:
  static constexpr std::size_t kBytes = std::size_t{256} * 1024;

  explicit SmallFileSystem(const fs::path& at) {
    const std::string target = at.string();
    const std::string options = "size=" + std::to_string(kBytes) + ",mode=0755";
    int ready[2];
    int hold[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    if (::pipe2(hold, O_CLOEXEC) != 0) {
      ::close(ready[0]);
      ::close(ready[1]);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls from here on: the test process has threads.
      ::close(ready[0]);
      ::close(hold[1]);
      int error = 0;
      if (::unshare(CLONE_NEWNS) != 0 ||
          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("xsd2cwmp-test", target.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                  options.c_str()) != 0) {
        error = errno;
      }
      if (::write(ready[1], &error, sizeof error) != sizeof error) ::_exit(1);
      char c;
      for (;;) {  // until the test closes its end
        const ssize_t n = ::read(hold[0], &c, 1);
        if (n == 0 || (n < 0 && errno != EINTR)) break;
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    hold_ = hold[1];
    int error = -1;
    const bool told = pid_ > 0 && ::read(ready[0], &error, sizeof error) == sizeof error;
    ::close(ready[0]);
    if (told && error == 0) {
      root_ = fs::path("/proc") / std::to_string(pid_) / "root" / at.relative_path();
    } else {
      reason_ = "no tmpfs can be mounted in a mount namespace here: " +
                std::string(told ? std::strerror(error) : "the child did not start");
    }
  }
  ~SmallFileSystem() {
    if (hold_ >= 0) ::close(hold_);
    if (pid_ > 0) {
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  /// The mounted folder as this process reaches it; empty when nothing could be mounted.
  const fs::path& root() const { return root_; }
  /// Why nothing could be mounted.
  const std::string& reason() const { return reason_; }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  fs::path root_;
  std::string reason_;
};

/// Writes the file `name` until the file system that holds it has no space left; true when it
/// ended so.
bool fill_up(const fs::path& name) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string block(4096, 'f');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  const bool full = errno == ENOSPC;
  ::close(fd);
  return full;
}

// Rewritten in place (each output has a second link) on a file system with no space left,
// where the new list or model needs more space than the earlier one holds: its space is
// reserved first, so the write fails before a byte of the earlier file changes.
TEST_F(OutputTest, AFullFileSystemFailsAnInPlaceRewriteBeforeAByteChanges) {
  if (!is_root()) SKIP_AS_USER("mounting a small file system");
  // Outputs of some pages each, larger than the earlier ones.
  std::string leaves;
  for (int i = 0; i < 300; ++i) {
    leaves += "<xs:element name='Counter" + std::to_string(i) + "' type='xs:int'/>";
  }
  inputs(schema_text("<xs:element name='PrintServices'><xs:complexType><xs:sequence>" + leaves +
                     "</xs:sequence></xs:complexType></xs:element>"));
  ASSERT_GT(new_list_.size(), 8192u);
  ASSERT_GT(new_model_.size(), new_list_.size());
  fs::create_directory("small");
  const SmallFileSystem small(dir_ / "small");
  if (small.root().empty()) GTEST_SKIP() << small.reason();
  const fs::path& at = small.root();
  for (const char* input : {"PrintService.xsd", "Translation_rules.txt"}) {
    fs::copy(input, at / input);
  }
  struct FullCase {
    const char* label;
    std::string old_list;  // the list before the run: where it is the new one, it fits
    const char* failed;    // the output whose write fails
    std::string output;
  };
  const FullCase cases[] = {
      {"the list does not fit", kOldList, kList, kHead + "\nerror: could not write file " + kList},
      {"the model does not fit", new_list_, kModel,
       full_output_ + "\nerror: could not save file " + kModel},
  };
  for (const FullCase& c : cases) {
    SCOPED_TRACE(c.label);
    for (const char* name : {kList, kModel, "list-link", "model-link", "filler"}) {
      fs::remove(at / name);
    }
    write_file(at / kList, c.old_list);
    write_file(at / kModel, kOldModel);
    fs::create_hard_link(at / kList, at / "list-link");
    fs::create_hard_link(at / kModel, at / "model-link");
    ASSERT_TRUE(fill_up(at / "filler"));
    const ToolRun run = run_tool_fully(at, "");
    EXPECT_EQ(run.out, c.output);
    EXPECT_EQ(run.err, std::string("xsd2cwmp: ") + c.failed + ": " + std::strerror(ENOSPC) + "\n");
    EXPECT_EQ(read_file(at / kList), c.old_list);
    EXPECT_EQ(read_file(at / kModel), kOldModel);
    EXPECT_EQ(names_in(at), std::string(kModel) + " PrintService.xsd " + kList +
                                " Translation_rules.txt filler list-link model-link ");
  }
}

// ---- Signals --------------------------------------------------------------------------------

// A schema whose data model is some 20 MB, so that the run takes a while at every stage.
std::string large_schema() {
  std::string enumerations;
  for (int j = 0; j < 200; ++j) {
    enumerations += "<xs:enumeration value='value-" + std::to_string(j) + "-of-a-long-list'/>";
  }
  std::string objects;
  for (int i = 0; i < 1500; ++i) {
    objects += "<xs:element name='O" + std::to_string(i) +
               "'><xs:complexType><xs:sequence><xs:element name='P' type='E'/>"
               "</xs:sequence></xs:complexType></xs:element>";
  }
  return schema_text("<xs:simpleType name='E'><xs:restriction base='xs:string'>" + enumerations +
                     "</xs:restriction></xs:simpleType>" +
                     "<xs:element name='PrintServices'><xs:complexType><xs:sequence>" + objects +
                     "</xs:sequence></xs:complexType></xs:element>");
}

/// A point of the run that shows in the working directory.
struct Point {
  const char* label;
  std::uint32_t event;  // inotify event
  const char* name;     // the name it is on, or the start of it
};

const Point kReadSchema{"the schema was read", IN_CLOSE_NOWRITE, "PrintService.xsd"};
const Point kListTemporary{"the list's temporary file was made", IN_CREATE,
                           ".Translation_element_list.txt."};
const Point kListInPlace{"the list is in place", IN_MOVED_TO, "Translation_element_list.txt"};
const Point kModelTemporary{"the model's temporary file was made", IN_CREATE,
                            ".CWMP_DataModel.xml."};
const Point kModelOpened{"the model was opened", IN_OPEN, "CWMP_DataModel.xml"};
const Point kModelWritten{"the model is being written in place", IN_MODIFY, "CWMP_DataModel.xml"};

/// Waits until the directory watched by `watch` shows `point`; false when the child ended first.
bool wait_for(int watch, int child, const Point& point) {
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    pollfd fds[2] = {{watch, POLLIN, 0}, {child, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[0].revents & POLLIN) {
      const ssize_t n = ::read(watch, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & point.event) != 0 && event->len > 0 &&
            std::strncmp(event->name, point.name, std::strlen(point.name)) == 0) {
          return true;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    } else if (fds[1].revents != 0) {
      return false;
    }
  }
}

class SignalTest : public OutputTest {
 protected:
  struct Interrupted {
    bool hit = false;  // the point was seen before the child ended
    Outcome outcome;
  };
  Interrupted interrupt(const Point& point, int signal_number, const RunOptions& options = {}) {
    Interrupted result;
    const int watch = ::inotify_init1(IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    EXPECT_GE(::inotify_add_watch(watch, dir_.c_str(),
                                  IN_CREATE | IN_MOVED_TO | IN_CLOSE_NOWRITE | IN_MODIFY | IN_OPEN),
              0);
    const pid_t pid = start(options);
    const int child = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    EXPECT_GE(child, 0);
    result.hit = wait_for(watch, child, point);
    if (result.hit) ::kill(pid, signal_number);
    result.outcome = wait_for_event(pid);
    ::close(child);
    ::close(watch);
    return result;
  }
  std::string inputs_and_outputs() const {
    return std::string(kModel) + " PrintService.xsd " + kList + " Translation_rules.txt ";
  }
  // Signals a run at each point of its outputs' writing, and checks what it leaves.
  void interrupt_at_each_point(bool standard);
};

// In both formats: with --standard, the schema trees are freed on a thread of their own while
// the list is written, and a signal still ends the run as in the plain one.
TEST_F(SignalTest, AnInterruptedRunLeavesEachOutputOldOrCompleteAndNoTemporaryFile) {
  for (const bool standard : {false, true}) {
    SCOPED_TRACE(standard ? "--standard" : "plain");
    interrupt_at_each_point(standard);
  }
}

void SignalTest::interrupt_at_each_point(bool standard) {
  inputs(large_schema(), standard);
  RunOptions options;
  options.standard = standard;
  // The signal is sent once the point is seen; the run may have gone on a little by the time it
  // arrives, so each case says what the outputs must at least hold, never more.
  struct SignalCase {
    const Point* point;
    int signal_number;
    bool list_new;  // the list is already in place when the signal is sent
  };
  const SignalCase cases[] = {
      {&kReadSchema, SIGTERM, false},    {&kReadSchema, SIGINT, false},
      {&kListTemporary, SIGTERM, false}, {&kListInPlace, SIGINT, true},
      {&kListInPlace, SIGHUP, true},     {&kModelTemporary, SIGTERM, true},
      {&kModelTemporary, SIGINT, true},
  };
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(std::string(c.point->label) + ", signal " + std::to_string(c.signal_number));
    old_outputs();
    const Interrupted run = interrupt(*c.point, c.signal_number, options);
    ASSERT_TRUE(run.hit) << run.outcome.output;
    EXPECT_EQ(names_in(dir_), inputs_and_outputs());
    const std::string list = read_file(kList);
    const std::string model = read_file(kModel);
    // Each output is its earlier content or its complete new content, the list before the model.
    EXPECT_TRUE(list == new_list_ || (!c.list_new && list == kOldList)) << list.size();
    EXPECT_TRUE(model == kOldModel || model == new_model_) << model.size();
    if (model == new_model_) {
      EXPECT_EQ(list, new_list_);
    }
    if (WIFSIGNALED(run.outcome.status)) {
      EXPECT_EQ(WTERMSIG(run.outcome.status), c.signal_number);
    } else {
      // The signal came after the last write: the run ended as usual.
      EXPECT_TRUE(WIFEXITED(run.outcome.status) && WEXITSTATUS(run.outcome.status) == 0)
          << run.outcome.status;
      EXPECT_EQ(model, new_model_);
    }
  }
}

// Written in place (the file has a second link), the model is held complete: the signal waits
// until the write is done. The earlier model is longer, so that a write cut short before the
// length is cut shows.
TEST_F(SignalTest, ASignalWaitsForAnInPlaceWrite) {
  inputs(large_schema());
  for (const int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    old_outputs();
    write_file(kModel, new_model_ + std::string(1 << 20, 'x'));
    fs::remove("second-link.xml");
    fs::create_hard_link(kModel, "second-link.xml");
    const Interrupted run = interrupt(kModelWritten, signal_number);
    ASSERT_TRUE(run.hit);
    if (WIFSIGNALED(run.outcome.status)) {
      EXPECT_EQ(WTERMSIG(run.outcome.status), signal_number);
    }
    EXPECT_TRUE(read_file(kModel) == new_model_) << fs::file_size(kModel);
    EXPECT_EQ(names_in(dir_), inputs_and_outputs() + "second-link.xml ");
  }
}

// A FIFO whose reader reads nothing holds the write, and a signal still ends the run.
TEST_F(SignalTest, ASignalEndsAWriteThatWaitsOnAFifo) {
  inputs(large_schema());
  write_file(kList, kOldList);
  ASSERT_EQ(::mkfifo(kModel, 0644), 0);
  const int reader = ::open(kModel, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const Interrupted run = interrupt(kModelOpened, SIGTERM);
  ::close(reader);
  ASSERT_TRUE(run.hit);
  ASSERT_TRUE(WIFSIGNALED(run.outcome.status)) << run.outcome.status;
  EXPECT_EQ(WTERMSIG(run.outcome.status), SIGTERM);
  EXPECT_TRUE(read_file(kList) == new_list_);
  EXPECT_TRUE(fs::is_fifo(kModel));
  EXPECT_EQ(names_in(dir_), inputs_and_outputs());
}

// A signal that the tool started with ignored (nohup) stays ignored.
TEST_F(SignalTest, AnIgnoredSignalStaysIgnored) {
  inputs(large_schema());
  old_outputs();
  RunOptions options;
  options.ignored_signal = SIGHUP;
  const Interrupted run = interrupt(kReadSchema, SIGHUP, options);
  ASSERT_TRUE(run.hit);
  ASSERT_TRUE(WIFEXITED(run.outcome.status));
  EXPECT_EQ(WEXITSTATUS(run.outcome.status), 0);
  EXPECT_TRUE(read_file(kList) == new_list_);
  EXPECT_TRUE(read_file(kModel) == new_model_) << fs::file_size(kModel);
}

// ---- Every signal that ends the run -------------------------------------------------------

/// A signal whose default action ends the process or dumps core (SIGKILL aside), and whether
/// the run goes on when it comes: the tool ignores it, or the C library handles it itself.
struct EndingSignal {
  int number;
  bool ignored;
};

// Whether the C library gives `number`, one it keeps for its threads, a handler of its own once
// a thread exists, as it does in the tool by the time its outputs are written.
bool library_handles(int number) {
  sigset_t probe;
  sigemptyset(&probe);
  if (number >= SIGRTMIN || sigaddset(&probe, number) == 0) return false;
  pthread_t thread;
  if (pthread_create(
          &thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr) == 0) {
    pthread_join(thread, nullptr);
  }
  struct {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask[8 / sizeof(unsigned long)];
  } action{};
  return ::syscall(SYS_rt_sigaction, number, nullptr, &action, 8) == 0 && action.handler != SIG_DFL;
}

// Every signal from 1 to SIGRTMAX whose default action ends the process, SIGKILL aside: the
// faults only where the sanitizers do not keep them for their reports.
std::vector<EndingSignal> ending_signals() {
  const std::set<int> going_on = {SIGKILL, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU,
                                  SIGCHLD, SIGCONT, SIGURG,  SIGWINCH};
  const std::set<int> faults = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
  std::vector<EndingSignal> signals;
  for (int s = 1; s <= SIGRTMAX; ++s) {
    if (going_on.count(s) > 0 || (kFaultSignalsToSanitizers && faults.count(s) > 0)) continue;
    signals.push_back({s, s == SIGPIPE || s == SIGXFSZ || library_handles(s)});
  }
  return signals;
}

std::string signal_name(int number) {
  const char* name = ::sigabbrev_np(number);
  if (name != nullptr) return name;
  return number < SIGRTMIN ? "signal " + std::to_string(number)
                           : "RT" + std::to_string(number - SIGRTMIN);
}

// Each signal arrives while the list's, or the model's, complete temporary copy waits to be
// renamed.
TEST_F(SignalTest, EverySignalThatEndsTheRunRemovesTheTemporaryFile) {
  inputs();
  for (const char* written : {kList, kModel}) {
    const bool list = written == kList;
    for (const EndingSignal& signal : ending_signals()) {
      SCOPED_TRACE(std::string(written) + ", " + signal_name(signal.number));
      old_outputs();
      Pauses pauses;
      const pid_t pid = start_paused(pauses);
      if (!list) {
        ASSERT_EQ(pauses.next(), std::string("temporary ") + kList);
        pauses.resume();
      }
      ASSERT_EQ(pauses.next(), std::string("temporary ") + written);
      EXPECT_NE(names_in(dir_).find("." + std::string(written) + "."), std::string::npos);
      ASSERT_EQ(::kill(pid, signal.number), 0);
      pauses.release();
      const Outcome outcome = wait_for_event(pid);
      EXPECT_EQ(names_in(dir_), inputs_and_outputs());
      if (signal.ignored) {
        EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0);
        EXPECT_EQ(read_file(kModel), new_model_);
      } else {
        ASSERT_TRUE(WIFSIGNALED(outcome.status)) << outcome.status;
        EXPECT_EQ(WTERMSIG(outcome.status), signal.number);
        EXPECT_EQ(read_file(kList), list ? kOldList : new_list_);
        EXPECT_EQ(read_file(kModel), kOldModel);
      }
    }
  }
}

// The tool as built for use has no pause points: given the socket, it writes both files without
// a word on it.
TEST_F(SignalTest, TheToolItselfHasNoPausePoints) {
  inputs();
  old_outputs();
  Pauses pauses;
  RunOptions options;
  options.tool_itself = true;
  const pid_t pid = start_paused(pauses, options);
  EXPECT_EQ(pauses.next(), "");
  const Outcome outcome = wait_for_event(pid);
  EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0) << outcome.status;
  EXPECT_EQ(read_file(kList), new_list_);
  EXPECT_EQ(read_file(kModel), new_model_);
}

// Real-time signals queue: two sent while the run is stopped arrive one after the other, and
// the second must not end the run before the handler of the first has removed the file.
TEST_F(SignalTest, ASecondSignalWaitsUntilTheTemporaryFileIsRemoved) {
  inputs();
  for (const int number : {SIGRTMIN, SIGRTMAX}) {
    SCOPED_TRACE(signal_name(number));
    old_outputs();
    Pauses pauses;
    const pid_t pid = start_paused(pauses);
    ASSERT_EQ(pauses.next(), std::string("temporary ") + kList);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    ASSERT_EQ(::kill(pid, number), 0);
    ASSERT_EQ(::kill(pid, number), 0);
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    const Outcome outcome = wait_for_event(pid);
    ASSERT_TRUE(WIFSIGNALED(outcome.status)) << outcome.status;
    EXPECT_EQ(WTERMSIG(outcome.status), number);
    EXPECT_EQ(names_in(dir_), inputs_and_outputs());
    EXPECT_EQ(read_file(kList), kOldList);
  }
}

// Signals that the tool starts with ignored (nohup, a shell's trap '' ...) stay ignored.
TEST_F(SignalTest, SignalsIgnoredAtTheStartStayIgnored) {
  inputs();
  for (const int number : {SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGRTMIN, SIGRTMAX}) {
    SCOPED_TRACE(signal_name(number));
    old_outputs();
    Pauses pauses;
    RunOptions options;
    options.ignored_signal = number;
    const pid_t pid = start_paused(pauses, options);
    ASSERT_EQ(pauses.next(), std::string("temporary ") + kList);
    ASSERT_EQ(::kill(pid, number), 0);
    pauses.release();
    const Outcome outcome = wait_for_event(pid);
    EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0) << outcome.status;
    EXPECT_EQ(outcome.output, full_output_);
    EXPECT_EQ(read_file(kModel), new_model_);
  }
}

// Written in place (the file has a second link), the list or the model is locked and its space
// reserved before a byte changes; a signal sent then waits until the file is complete, and the
// run ends by it after that. The list is written while the schema trees are freed on a thread
// of their own, which must not take the signal either.
TEST_F(SignalTest, TheInPlaceWriteHoldsOffEverySignal) {
  inputs();
  ASSERT_LT(kOldModel.size(), new_model_.size());
  ASSERT_LT(kOldList.size(), new_list_.size());
  for (const char* written : {kList, kModel}) {
    const bool list = written == kList;
    for (const EndingSignal& signal : ending_signals()) {
      SCOPED_TRACE(std::string(written) + ", " + signal_name(signal.number));
      old_outputs();
      fs::remove("second-link");
      fs::create_hard_link(written, "second-link");
      Pauses pauses;
      const pid_t pid = start_paused(pauses);
      if (!list) {
        ASSERT_EQ(pauses.next(), std::string("temporary ") + kList);
        pauses.resume();
      }
      ASSERT_EQ(pauses.next(), std::string("reserved ") + written);
      EXPECT_EQ(read_file(written), list ? kOldList : kOldModel);  // the reservation does not show
      ASSERT_EQ(::kill(pid, signal.number), 0);
      pauses.release();
      const Outcome outcome = wait_for_event(pid);
      EXPECT_EQ(read_file(written), list ? new_list_ : new_model_);
      EXPECT_EQ(names_in(dir_), inputs_and_outputs() + "second-link ");
      if (signal.ignored) {
        EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0);
        EXPECT_EQ(read_file(kModel), new_model_);
      } else {
        ASSERT_TRUE(WIFSIGNALED(outcome.status)) << outcome.status;
        EXPECT_EQ(WTERMSIG(outcome.status), signal.number);
        if (list) {
          EXPECT_EQ(read_file(kModel), kOldModel);
        }
      }
    }
  }
}

// ---- Rewrites in place: reservation, kills, two runs -----------------------------------------

// SIGKILL cannot be held off: sent once the space is reserved, it leaves the earlier file as it
// was, its length too.
TEST_F(SignalTest, AKillAfterTheReservationLeavesTheEarlierFile) {
  inputs();
  struct KillCase {
    const char* output;  // the file whose reservation the kill follows
    bool list_new;       // the list is complete by then
  };
  const KillCase cases[] = {{kList, false}, {kModel, true}};
  for (const KillCase& c : cases) {
    SCOPED_TRACE(c.output);
    old_outputs();
    fs::remove("list-link.txt");
    fs::remove("model-link.xml");
    fs::create_hard_link(kList, "list-link.txt");
    fs::create_hard_link(kModel, "model-link.xml");
    Pauses pauses;
    const pid_t pid = start_paused(pauses);
    for (std::string point = pauses.next(); point != std::string("reserved ") + c.output;
         point = pauses.next()) {
      ASSERT_FALSE(point.empty());
      pauses.resume();
    }
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    const Outcome outcome = wait_for_event(pid);
    ASSERT_TRUE(WIFSIGNALED(outcome.status));
    EXPECT_EQ(read_file(kList), c.list_new ? new_list_ : kOldList);
    EXPECT_EQ(read_file(kModel), kOldModel);
    EXPECT_EQ(fs::file_size(kModel), kOldModel.size());
  }
}

// Two runs in two directories whose outputs are the same files (hard links), made to overlap:
// the second waits for each file until the first has written it whole, so each file is always
// one run's complete bytes or the earlier ones.
TEST_F(SignalTest, TwoRunsRewritingTheSameFilesInPlaceWriteOneAfterTheOther) {
  std::string other = kRoadSchema;
  other.replace(other.find("\"State\""), 7, "\"StateOfTheServiceAsItStands\"");
  const std::pair<const char*, std::string> runs[] = {{"a", kRoadSchema}, {"b", other}};
  std::string list[2];
  std::string model[2];
  for (int i = 0; i < 2; ++i) {
    fs::create_directory(runs[i].first);
    write_file(fs::path(runs[i].first) / "PrintService.xsd", runs[i].second);
    write_file(fs::path(runs[i].first) / "Translation_rules.txt", "string-->string int-->int");
    EXPECT_EQ(run_tool(dir_ / runs[i].first), kHead + kCreating);
    list[i] = read_file(fs::path(runs[i].first) / kList);
    model[i] = read_file(fs::path(runs[i].first) / kModel);
  }
  ASSERT_NE(list[0], list[1]);
  ASSERT_NE(model[0], model[1]);
  const fs::path list_file = fs::path("a") / kList;
  const fs::path model_file = fs::path("a") / kModel;
  write_file(list_file, kOldList);
  write_file(model_file, kOldModel);
  fs::remove(fs::path("b") / kList);
  fs::remove(fs::path("b") / kModel);
  fs::create_hard_link(list_file, fs::path("b") / kList);
  fs::create_hard_link(model_file, fs::path("b") / kModel);

  const std::string reserved = "reserved ";
  const std::string waiting = "waiting ";
  Pauses a;
  Pauses b;
  RunOptions in_a;
  in_a.dir = (dir_ / "a").string();
  RunOptions in_b;
  in_b.dir = (dir_ / "b").string();
  const pid_t run_a = start_paused(a, in_a);
  ASSERT_EQ(a.next(), reserved + kList);  // a holds the list
  const pid_t run_b = start_paused(b, in_b);
  ASSERT_EQ(b.next(), waiting + kList);  // b finds it held, and waits
  b.resume();
  EXPECT_EQ(read_file(list_file), kOldList);
  a.resume();
  ASSERT_EQ(a.next(), reserved + kModel);  // a holds the model
  ASSERT_EQ(b.next(), reserved + kList);   // b has the list once a wrote it whole
  EXPECT_EQ(read_file(list_file), list[0]);
  b.resume();
  ASSERT_EQ(b.next(), waiting + kModel);
  EXPECT_EQ(read_file(list_file), list[1]);
  EXPECT_EQ(read_file(model_file), kOldModel);
  b.resume();
  a.resume();
  ASSERT_EQ(b.next(), reserved + kModel);
  EXPECT_EQ(read_file(model_file), model[0]);
  b.resume();
  for (const pid_t pid : {run_a, run_b}) {
    const Outcome outcome = wait_for_event(pid);
    EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0);
    EXPECT_EQ(outcome.output, kHead + kCreating);
  }
  EXPECT_EQ(read_file(list_file), list[1]);
  EXPECT_EQ(read_file(model_file), model[1]);
}

// Another process that holds the lock of a file written in place for seconds fails that write,
// with the output's message and the reason, and the file keeps its earlier content.
TEST_F(SignalTest, ALockHeldTooLongFailsTheWrite) {
  inputs();
  struct LockCase {
    const char* locked;
    std::string output;  // what the run prints
  };
  const LockCase cases[] = {
      {kList, kHead + "\nerror: could not write file " + kList},
      {kModel, full_output_ + "\nerror: could not save file " + kModel},
  };
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.locked);
    old_outputs();
    fs::remove("second-link");
    fs::create_hard_link(c.locked, "second-link");
    const int holder = ::open(c.locked, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const ToolRun run = run_tool_fully(dir_, "");
    ::close(holder);
    EXPECT_EQ(run.out, c.output);
    EXPECT_EQ(run.err,
              "xsd2cwmp: " + std::string(c.locked) + ": " + std::strerror(EWOULDBLOCK) + "\n");
    EXPECT_EQ(read_file(c.locked), c.locked == kList ? kOldList : kOldModel);
    EXPECT_EQ(names_in(dir_), inputs_and_outputs() + "second-link ");
  }
}

}  // namespace
