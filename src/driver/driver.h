// The command line and the run of the translator in the working directory, stage by stage.
#pragma once

#include <string>
#include <vector>

#include "util/fixed_names.h"

/// The exit status of a command line the tool does not accept (EX_USAGE of <sysexits.h>; 2 already
/// means "problems found" under --check).
inline constexpr int kUsageStatus = 64;

/// Why a command line is not accepted.
enum class UsageError {
  kNone,
  kUnknownOption,     // an argument that begins with `-` and names no option
  kMissingDirectory,  // -C or --directory as the last argument
  kMissingArgument,   // --root or --schema as the last argument
};

/// What the command line asks for; arguments that do not begin with `-`, and `-` alone, are
/// ignored, as is everything after `--`.
struct Options {
  bool help = false;      // -h, --help: print the usage and stop
  bool version = false;   // -V, --version: print the version and stop
  bool check = false;     // --check: after the run, report its findings on standard error
  bool standard = false;  // --standard: the data model in the published CWMP format
  bool network = false;   // --network: schemas named by URL may be fetched
  bool complete = false;  // --complete: the schema set read as XML Schema 1.0 defines it
  // --root NAME and --schema FILE: the element the walk starts from and the main schema. Both
  // view the arguments or the fixed names: reading the command line takes no memory.
  const char* root = kRootName;
  const char* main_schema = kMainSchemaFile;
  /// -C DIR, --directory=DIR: the folders entered in turn, each from the one before, before the
  /// run.
  std::vector<std::string> directories;
  /// The first argument the tool does not accept, and why; it wins over everything else.
  UsageError usage_error = UsageError::kNone;
  std::string usage_argument;
};

/// Reads the options from the arguments (argv[0] excluded), in any order. Long options are matched
/// whole, short ones one per argument; -C takes the rest of its argument or the next one.
Options parse_options(int argc, const char* const* argv);

/// Prints the options' usage error and the pointer to --help on standard error.
void print_usage_error(const Options& options);

/// Enters the options' directories in turn. On the first that cannot be entered, prints
/// "xsd2cwmp: DIR: REASON" on standard error and returns false.
bool enter_directories(const Options& options);

/// Prints the usage, or the version line, to standard output.
void print_usage();
void print_version();

/// Runs every stage on the files of the working directory; how it went is printed, and recorded
/// for --check. `walk_nodes`, when given, receives the number of schema nodes the walk expanded.
void run_translation(const Options& options = {}, int* walk_nodes = nullptr);
