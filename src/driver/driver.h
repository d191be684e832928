// The command line and the run of the translator in the working directory, stage by stage.
#pragma once

/// Whether a run releases all it holds before the process ends. Without it, what is still held
/// once both outputs are written stays reachable and goes with the process.
#ifdef XSD2CWMP_FREE_AT_EXIT
inline constexpr bool kFreeAtExit = true;
#else
inline constexpr bool kFreeAtExit = false;
#endif

/// What the command line asks for; arguments that are no option are ignored.
struct Options {
  bool help = false;      // -h, --help: print the usage and stop
  bool version = false;   // -V, --version: print the version and stop
  bool check = false;     // --check: after the run, report its findings on standard error
  bool standard = false;  // --standard: the data model in the published CWMP format
};

/// Reads the options from the arguments (argv[0] excluded), in any order.
Options parse_options(int argc, const char* const* argv);

/// Prints the usage, or the version line, to standard output.
void print_usage();
void print_version();

/// Runs every stage on the files of the working directory; 0 on every path. `walk_nodes`, when
/// given, receives the number of schema nodes the walk expanded.
int run_translation(const Options& options = {}, int* walk_nodes = nullptr);
