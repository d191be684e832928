// Fixtures and helpers shared by the unit tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "messages/messages.h"
#include "rules/rules.h"
#include "tables/tables.h"

/// Starts and ends each test with the run findings cleared, as a run of the program starts,
/// and gives it a rule set and an element table of its own.
class FreshRunTest : public ::testing::Test {
 protected:
  void SetUp() override { g_findings = RunFindings{}; }
  void TearDown() override { g_findings = RunFindings{}; }

  RuleSet rules_;
  ElementTable table_;
};

/// Runs each test in a fresh, empty working directory.
class TempDirTest : public FreshRunTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path dir_;

 private:
  std::filesystem::path previous_;
};

/// Whether the environment variable CI is "true", as .ci/run sets it.
bool running_in_ci();

/// Ends a test that lacks an input or a tool it needs: skipped, with `why`, or failed under CI,
/// so that CI never passes by leaving a check out.
#define SKIP_OR_FAIL_IN_CI(why)                                                    \
  do {                                                                             \
    if (running_in_ci()) FAIL() << "CI=true, and this test cannot run: " << (why); \
    GTEST_SKIP() << (why);                                                         \
  } while (false)

/// The reason a test that reads the corpus gives when it is absent.
inline constexpr const char* kNoCorpus = "the corpus is not in " XSD2CWMP_CORPUS;

/// Ends a test that only a user other than root can run, or only root: skipped, with `why` after
/// "needs a user other than root: " or "needs root: ". .ci/run runs each test that root skips so
/// again as an unprivileged user, and tells both skips from others by these words.
#define SKIP_AS_ROOT(why) GTEST_SKIP() << "needs a user other than root: " << (why)
#define SKIP_AS_USER(why) GTEST_SKIP() << "needs root: " << (why)

void write_file(const std::filesystem::path& path, const std::string& content);
std::string read_file(const std::filesystem::path& path);

/// Runs the tool in `dir` with `args`, after the shell text `prefix`; returns its standard output.
std::string run_tool(const std::filesystem::path& dir, const std::string& args = "",
                     const std::string& prefix = "");

/// What one run of the tool gave: standard output, standard error and the exit status.
struct ToolRun {
  std::string out;
  std::string err;
  int status = -1;
};
/// Runs the tool in `dir` with `args` and keeps all it gives.
ToolRun run_tool_fully(const std::filesystem::path& dir, const std::string& args);

/// A schema document around `body`, with the xs prefix bound.
std::string schema_text(const std::string& body);

/// A small schema: PrintServices holding a repeating PrintService of two leaf elements.
extern const char* const kRoadSchema;

/// One entry of a POSIX access control list: tag (0x01 owner, 0x02 a user, 0x04 group, 0x10
/// mask, 0x20 others), permission bits (4 read, 2 write, 1 execute) and the user's id.
struct AclEntry {
  std::uint16_t tag;
  std::uint16_t perm;
  std::uint32_t id = ~0u;
};

/// The value of a "system.posix_acl_access" or "system.posix_acl_default" attribute.
std::string acl_bytes(std::initializer_list<AclEntry> entries);
