#include "driver/driver.h"

#include <libxml/xmlerror.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "driver/check.h"
#include "driver/version.h"
#include "messages/messages.h"
#include "rules/rules.h"
#include "schema/schema.h"
#include "tables/meaning.h"
#include "tables/tables.h"
#include "util/fixed_names.h"
#include "util/os.h"
#include "util/xml_memory.h"
#include "walker/walker.h"
#include "writer/writer.h"

namespace {

// One numbered line per recorded element, sent to `sink` in its whole pieces. A path ends at a
// NUL byte, as "%s" would end it.
void write_element_list(const ElementTable& elements, OutputSink& sink) {
  constexpr std::size_t kPieceBytes = OutputSink::kPieceBytes;
  constexpr std::string_view kLabel = "Element:";
  constexpr std::size_t kMostLineBytes = kLabel.size() + 12 + kMaxPathBytes + 1;
  const std::unique_ptr<char[]> piece(new char[kPieceBytes + kMostLineBytes]);
  char* const begin = piece.get();
  char* out = begin;
  PathReader paths(elements);
  for (int i = 1; i <= elements.size(); ++i) {
    const std::string_view path = paths.read(i);
    out = std::copy(kLabel.begin(), kLabel.end(), out);
    out = std::to_chars(out, out + 12, i).ptr;
    *out++ = ' ';
    out = std::copy_n(path.data(), ::strnlen(path.data(), path.size()), out);
    *out++ = '\n';
    if (out - begin >= static_cast<std::ptrdiff_t>(kPieceBytes)) {
      sink.write({begin, kPieceBytes});
      out = std::copy(begin + kPieceBytes, out, begin);
    }
  }
  sink.write({begin, static_cast<std::size_t>(out - begin)});
}

// The state of one run that lives from its first stage to its last: the rules, and the element
// table that the walk fills and the writers read. The schema set lives only until the walk ends.
struct RunState {
  RuleSet rules;
  ElementTable elements;
  SchemaMeaning meaning;  // recorded for the published format only
};

// Parses the main schema into slot 0, then every schema it reaches; false, with the message,
// when the main schema does not parse.
bool load_schemas(SchemaSet& schemas, const Options& options) {
  if (options.standard) schemas.keep_documentation_blanks();
  if (options.network) schemas.allow_network();
  if (options.complete) schemas.read_complete();
  if (g_findings.enabled) {
    g_findings.network = options.network;
    g_findings.complete = options.complete;
  }
  int error = 0;
  const char* main_schema = options.main_schema;
  if (!schemas.load_main(main_schema, &error)) {
    print_finding(Finding::kStopped, "\nerror: could not parse file %s", main_schema);
    print_input_reason(main_schema, error);
    return false;
  }
  print("\nschemaLocation (includes and imports): Reading files");
  schemas.load_reachable(schemas.root(0));
  return true;
}

// Records the root and walks the schema below it into the run's element table.
void walk_schemas(SchemaSet& schemas, RunState& state, const Options& options, int* walk_nodes) {
  print("\nListing all elements and types.");
  // The walk reads the trees in place, and what it asks of libxml2 takes no memory; should an
  // allocation inside the library fail all the same, what it gave cannot be trusted.
  const int failures = failed_xml_allocations();
  state.meaning.main_schema = options.main_schema;
  const WalkSummary walk =
      walk_schema(schemas, state.rules, state.elements, options.root,
                  options.standard ? &state.meaning : nullptr, options.complete);
  if (failed_xml_allocations() != failures) throw_out_of_memory();
  if (walk_nodes != nullptr) *walk_nodes = walk.nodes;
  if (g_findings.enabled && !walk.found) note_root_not_declared(options.root, options.main_schema);
  if (g_findings.enabled) count_attribute_declarations(schemas);
}

// Writes the element list; false, with the message, when it could not be written.
bool save_element_list(const ElementTable& elements) {
  const auto list = [&elements](OutputSink& sink) { write_element_list(elements, sink); };
  const OutputResult written = write_output_file(kElementListFile, list);
  const int why = errno;
  switch (written) {
    case OutputResult::kWritten:
      return true;
    case OutputResult::kNotCreated:
      print_finding(Finding::kStopped, "\nerror: could not create file %s", kElementListFile);
      break;
    case OutputResult::kNotWritten:
      print_finding(Finding::kStopped, "\nerror: could not write file %s", kElementListFile);
      break;
  }
  print_file_reason(kElementListFile, why);
  return false;
}

// Lays out the data model, writes and saves it, with --standard in the published CWMP format,
// and finds what --check reports of it.
void make_data_model(RunState& state, const Options& options) {
  print("\nCreating DM \"%s\".", kDataModelFile);
  const ModelLayout layout = lay_out_model(state.elements);
  if (options.standard) {
    write_standard_data_model(state.elements, layout, state.rules, state.meaning);
  } else {
    write_data_model(state.elements, layout, state.rules);
  }
  // The published writer resolves repeated names itself and records what it could not.
  if (g_findings.enabled && !options.standard) {
    find_duplicates(state.elements, layout);
    find_invalid_names(layout);
  }
}

// The stages of one run, in order; unusable translation rules, a main schema that does not
// parse and an element list that cannot be written end the run.
void run_stages_in_order(RunState& state, const Options& options, int* walk_nodes) {
  if (!state.rules.load()) return;
  if (options.complete) state.elements.grow_with_input();
  if (g_findings.enabled) note_naming_mode(state.rules);
  {
    SchemaSet schemas;  // lives only until the walk has recorded what the writers need
    if (!load_schemas(schemas, options)) return;
    walk_schemas(schemas, state, options, walk_nodes);
  }
  // The trees are freed with the schema set: their memory goes back to the system before the
  // writers make theirs.
  give_back_unused_xml_memory();
  // The element list is complete and in place before the data model is built.
  if (!save_element_list(state.elements)) return;
  make_data_model(state, options);
}

// The walk recurses once per nested definition, up to the walker's depth bound. It runs on a
// thread of its own whose stack holds that bound with a wide margin, whatever the stack limit
// of the process is. Where the address space is too small for that stack, smaller ones are
// tried, and last the current thread: the walk then bounds its depth by the stack it has.
constexpr std::size_t kWalkStackBytes[] = {std::size_t{64} << 20, std::size_t{16} << 20,
                                           std::size_t{4} << 20, std::size_t{1} << 20};

// An allocation that fails anywhere ends the run with one message. Unwinding releases what
// the run held, removes the temporary output files and leaves earlier outputs as they were.
bool out_of_memory_reported = false;

void report_out_of_memory() {
  if (out_of_memory_reported) return;
  out_of_memory_reported = true;
  print_without_memory("\nerror: out of memory");
}

void run_or_report(const Options& options, int* walk_nodes) {
  try {
    auto state = std::make_unique<RunState>();
    run_stages_in_order(*state, options, walk_nodes);
  } catch (const std::bad_alloc&) {
    report_out_of_memory();
  }
}

struct Stages {
  const Options* options;
  int* walk_nodes;
  sigset_t signals;  // the mask the run started with
  // Posted once the thread that made the run's thread has blocked the termination signals
  // again; null when the run goes on the thread that made it.
  sem_t* blocked = nullptr;
};

void* run_stages(void* arg) {
  auto* stages = static_cast<Stages*>(arg);
  set_signal_mask(stages->signals);
  // Until the making thread has blocked them, the C library's own signals could reach it there
  // (it lets them through while it makes its first thread): the run waits.
  while (stages->blocked != nullptr && ::sem_wait(stages->blocked) != 0 && errno == EINTR) {
  }
  xmlSetGenericErrorFunc(nullptr, parser_message);  // each thread has its own handler
  run_or_report(*stages->options, stages->walk_nodes);
  return nullptr;
}

void run_on_large_stack(const Options& options, int* walk_nodes) {
  Stages stages;
  stages.options = &options;
  stages.walk_nodes = walk_nodes;
  // The termination signals go to the thread that writes the outputs, so that blocking them
  // there holds them off for the whole process: this thread blocks them while it waits.
  block_termination_signals(&stages.signals);
  sem_t blocked;
  const bool waits = ::sem_init(&blocked, 0, 0) == 0;
  bool started = false;
  for (const std::size_t bytes : kWalkStackBytes) {
    stages.blocked = waits ? &blocked : nullptr;
    pthread_attr_t attr;
    pthread_t thread;
    if (pthread_attr_init(&attr) != 0) break;
    started = pthread_attr_setstacksize(&attr, bytes) == 0 &&
              pthread_create(&thread, &attr, run_stages, &stages) == 0;
    pthread_attr_destroy(&attr);
    if (started) {
      // The C library lets its own signals through in the thread that makes its first thread.
      block_termination_signals();
      if (waits) ::sem_post(&blocked);
      pthread_join(thread, nullptr);
      break;
    }
  }
  if (!started) {  // no thread to be had: run on this one
    stages.blocked = nullptr;
    run_stages(&stages);
  }
  if (waits) ::sem_destroy(&blocked);
  set_signal_mask(stages.signals);
}

}  // namespace

Options parse_options(int argc, const char* const* argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg.size() < 2 || arg[0] != '-') continue;
    if (arg == "-h" || arg == "--help") {
      options.help = true;
    } else if (arg == "-V" || arg == "--version") {
      options.version = true;
    } else if (arg == "--check") {
      options.check = true;
    } else if (arg == "--standard") {
      options.standard = true;
    } else if (arg == "--network") {
      options.network = true;
    } else if (arg == "--complete") {
      options.complete = true;
    } else if (arg.rfind("--root=", 0) == 0) {
      options.root = argv[i] + std::string_view("--root=").size();
    } else if (arg.rfind("--schema=", 0) == 0) {
      options.main_schema = argv[i] + std::string_view("--schema=").size();
    } else if (arg == "--root" || arg == "--schema") {
      if (i + 1 == argc) {
        options.usage_error = UsageError::kMissingArgument;
        options.usage_argument = arg;
        break;
      }
      (arg == "--root" ? options.root : options.main_schema) = argv[++i];
    } else if (arg.rfind("--directory=", 0) == 0) {
      options.directories.emplace_back(arg.substr(std::string_view("--directory=").size()));
    } else if (arg == "-C" || arg == "--directory") {
      if (i + 1 == argc) {
        options.usage_error = UsageError::kMissingDirectory;
        options.usage_argument = arg;
        break;
      }
      options.directories.emplace_back(argv[++i]);
    } else if (arg.rfind("-C", 0) == 0) {
      options.directories.emplace_back(arg.substr(2));
    } else {
      options.usage_error = UsageError::kUnknownOption;
      options.usage_argument = arg;
      break;
    }
  }
  return options;
}

void print_usage_error(const Options& options) {
  const char* arg = options.usage_argument.c_str();
  if (options.usage_error == UsageError::kMissingDirectory) {
    print_line(stderr, "xsd2cwmp: option '%s' requires a directory\n", arg);
  } else if (options.usage_error == UsageError::kMissingArgument) {
    print_line(stderr, "xsd2cwmp: option '%s' requires an argument\n", arg);
  } else {
    print_line(stderr, "xsd2cwmp: unknown option '%s'\n", arg);
  }
  print_line(stderr, "Try 'xsd2cwmp --help'.\n");
}

bool enter_directories(const Options& options) {
  for (const std::string& dir : options.directories) {
    if (::chdir(dir.c_str()) != 0) {
      print_line(stderr, "xsd2cwmp: %s: %s\n", dir.c_str(), std::strerror(errno));
      return false;
    }
  }
  return true;
}

void print_usage() {
  print("%s",
        "Usage: xsd2cwmp [-C DIR]... [--check] [--standard] [--network] [--complete]\n"
        "                [--root NAME] [--schema FILE]\n"
        "       xsd2cwmp --help | --version\n"
        "\n"
        "Translates the printing-service XML Schema in the current directory into a CWMP\n"
        "(TR-069) data model.\n"
        "\n"
        "Reads, from the current directory:\n"
        "  PrintService.xsd              the main schema, and every schema it includes or imports\n"
        "  Translation_rules.txt         rules schemaType-->dataModelType (required)\n"
        "  Naming_Optimize.txt           rules ElementName-->PathName (optional; without it,\n"
        "                                names are shortened automatically)\n"
        "Writes, into the current directory:\n"
        "  Translation_element_list.txt  the numbered list of element paths\n"
        "  CWMP_DataModel.xml            the data model\n"
        "Progress and problems are reported on standard output.\n"
        "\n"
        "Options:\n"
        "  -C DIR, --directory=DIR\n"
        "                 run in DIR: read the inputs and write the outputs there; several\n"
        "                 apply in turn, each from the one before\n"
        "  --check        after the run, report its findings on standard error, one per line;\n"
        "                 exit 1 when the run stopped or an output was not written, 2 when a\n"
        "                 problem was found, 0 when the run is clean\n"
        "  --standard     write the data model in the Broadband Forum's published CWMP format;\n"
        "                 each change and omission this needs is told on standard error\n"
        "  --network      let schemas named by URL be fetched from the network (no time limit)\n"
        "  --complete     read the schema set as XML Schema 1.0 defines it: references and\n"
        "                 types by qualified name, every particle, substitution groups,\n"
        "                 attributes as parameters, names relative to the schema naming them,\n"
        "                 no fixed capacity; without it the walk reads its usual subset\n"
        "  --root NAME    walk from the global element NAME (default PrintServices)\n"
        "  --schema FILE  read the main schema from FILE (default PrintService.xsd)\n");
  if (!has_http_client()) {
    print("%s",
          "                 (this libxml2 cannot fetch: it has no HTTP client, so URLs are read\n"
          "                 only through XML catalogs)\n");
  }
  print("%s",
        "  -h, --help     print this help and exit\n"
        "  -V, --version  print the version and exit\n"
        "  --             end of the options\n"
        "Arguments that do not begin with '-' are ignored. An unknown option, or -C without a\n"
        "directory or with one that cannot be entered, is an error: exit 64, nothing read or\n"
        "written.\n"
        "\n"
        "Exit status: 0 without --check, whatever the run met (the messages tell what it met);\n"
        "with --check 0, 1 or 2 as above; 64 for a command-line error.\n"
        "\n"
        "The manual page xsd2cwmp(1) lists every message and what to do about it.\n");
}

void print_version() {
  print("%s %s\n", kProgramName, kProgramVersion);
}

void run_translation(const Options& options, int* walk_nodes) {
  set_up_xml_memory();
  xmlCheckVersion(20701);
  out_of_memory_reported = false;
  // Without the memory set aside for the report of a failed allocation, nothing of the run
  // could be done either.
  if (!hold_memory_reserve()) {
    report_out_of_memory();
    return;
  }
  const std::new_handler previous = std::set_new_handler(throw_out_of_memory);
  try {
    run_on_large_stack(options, walk_nodes);
  } catch (const std::bad_alloc&) {
    report_out_of_memory();
  }
  std::set_new_handler(previous);
  release_memory_reserve();
}
