#include "driver/driver.h"

#include <libxml/parser.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "driver/check.h"
#include "driver/version.h"
#include "rules/rules.h"
#include "schema/schema.h"
#include "tables/tables.h"
#include "util/util.h"
#include "walker/walker.h"
#include "writer/writer.h"

namespace {

constexpr const char* kMainSchema = "PrintService.xsd";
constexpr const char* kElementList = "Translation_element_list.txt";
constexpr const char* kDataModel = "CWMP_DataModel.xml";
constexpr const char* kRoot = "PrintServices";

// One numbered line per recorded element. A path ends at a NUL byte, as "%s" would end it.
std::string Element_list() {
  std::string text;
  for (int i = 1; i <= st_El.el_count; ++i) {
    text += "Element:";
    text += std::to_string(i);
    text += ' ';
    text += std::string_view(st_El.el_name[i].c_str());
    text += '\n';
  }
  return text;
}

int Run(const Options& options) {
  // Load the translation and naming rules; unusable translation rules end the run.
  if (Load_Translation_rule() == 0) {
    findings.stopped = Last_printed();
    return 0;
  }
  if (findings.enabled) Note_naming_mode();

  // Parse the main schema into slot 0, then every schema it reaches.
  XmlDocPtr main_doc = Read_schema(kMainSchema);
  if (!main_doc) {
    Print("\nerror: could not parse file %s", kMainSchema);
    findings.stopped = Last_printed();
    return 0;
  }
  Incs.root[Incs.inc_count++] = xmlDocGetRootElement(main_doc.get());
  Print("\nschemaLocation (includes and imports): Reading files");
  Load_all_roots(Incs.root[0]);

  // Record the root and walk the schema below it.
  st_El.cur_path = kRoot;
  stPrint_element(kRoot, nullptr, nullptr);
  Print("\nListing all elements and types.");
  Find_the_element_and_print(Incs.root[0], kRoot);

  // The element table holds all that the writers need: the schema trees can go.
  if (findings.enabled) Count_attribute_declarations();
  Incs = SchemaSet{};
  main_doc.reset();
#ifdef M_ARENA_MAX
  // Their pages go back to the system rather than stay resident beside the data model.
  malloc_trim(0);
#endif

  // The element list is complete and in place before the data model is built; when it cannot
  // be written, the run ends there.
  switch (Write_output_file(kElementList, Element_list())) {
    case Output_result::kWritten:
      break;
    case Output_result::kNotCreated:
      Print("\nerror: could not create file %s", kElementList);
      findings.stopped = Last_printed();
      return 0;
    case Output_result::kNotWritten:
      Print("\nerror: could not write file %s", kElementList);
      findings.stopped = Last_printed();
      return 0;
  }

  // Build and save the data model, with --standard in the published CWMP format.
  Print("\nCreating DM \"%s\".", kDataModel);
  if (options.standard) {
    Trans_DM_standard();
  } else {
    Trans_DM();
  }
  if (findings.enabled) Find_duplicates();
  return 0;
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

void Report_out_of_memory() {
  if (out_of_memory_reported) return;
  out_of_memory_reported = true;
  Print_without_memory("\nerror: out of memory");
  try {
    findings.stopped = Last_printed();
  } catch (const std::bad_alloc&) {
    findings.stopped = "out of memory";  // fits the string's own room: no allocation
  }
}

int Run_or_report(const Options& options) {
  try {
    return Run(options);
  } catch (const std::bad_alloc&) {
    Report_out_of_memory();
    return 0;
  }
}

struct Stages {
  const Options* options;
  sigset_t signals;  // the mask the run started with
  int status = 0;
};

void* Run_stages(void* arg) {
  auto* stages = static_cast<Stages*>(arg);
  ::pthread_sigmask(SIG_SETMASK, &stages->signals, nullptr);
  stages->status = Run_or_report(*stages->options);
  return nullptr;
}

int Run_on_large_stack(const Options& options) {
  Stages stages;
  stages.options = &options;
#ifdef M_ARENA_MAX
  // One thread allocates at a time: keep it on the main heap rather than a slower new arena.
  mallopt(M_ARENA_MAX, 1);
  // The run makes and frees hundreds of thousands of small blocks; with fast bins, each large
  // free would first sweep them all together again.
  mallopt(M_MXFAST, 0);
#endif
  // The termination signals go to the thread that writes the outputs, so that blocking them
  // there holds them off for the whole process: this thread blocks them while it waits.
  const sigset_t termination = Termination_signals();
  ::pthread_sigmask(SIG_BLOCK, &termination, &stages.signals);
  bool started = false;
  for (const std::size_t bytes : kWalkStackBytes) {
    pthread_attr_t attr;
    pthread_t thread;
    if (pthread_attr_init(&attr) != 0) break;
    started = pthread_attr_setstacksize(&attr, bytes) == 0 &&
              pthread_create(&thread, &attr, Run_stages, &stages) == 0;
    pthread_attr_destroy(&attr);
    if (started) {
      pthread_join(thread, nullptr);
      break;
    }
  }
  if (!started) Run_stages(&stages);  // no thread to be had: run on this one
  ::pthread_sigmask(SIG_SETMASK, &stages.signals, nullptr);
  return stages.status;
}

}  // namespace

Options Parse_options(int argc, const char* const* argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      options.help = true;
    } else if (arg == "-V" || arg == "--version") {
      options.version = true;
    } else if (arg == "--check") {
      options.check = true;
    } else if (arg == "--standard") {
      options.standard = true;
    }
  }
  return options;
}

void Print_usage() {
  std::fputs(
      "Usage: xsd2cwmp [--check] [--standard]\n"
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
      "  --check        after the run, report its findings on standard error, one per line;\n"
      "                 exit 1 when the run stopped or an output was not written, 2 when a\n"
      "                 problem was found, 0 when the run is clean\n"
      "  --standard     write the data model in the Broadband Forum's published CWMP format;\n"
      "                 each change and omission this needs is told on standard error\n"
      "  -h, --help     print this help and exit\n"
      "  -V, --version  print the version and exit\n"
      "Other arguments are ignored.\n"
      "\n"
      "The manual page xsd2cwmp(1) lists every message and what to do about it.\n",
      stdout);
}

void Print_version() {
  std::printf("%s %s\n", kProgramName, kProgramVersion);
}

void Clear_tables() {
  Incs = SchemaSet{};
  st_El = ElementTable{};
  rule = RuleSet{};
}

int Run_translation(const Options& options) {
  Count_xml_allocation_failures();
  xmlCheckVersion(20701);
  out_of_memory_reported = false;
  int status = 0;
  try {
    Clear_tables();
    status = Run_on_large_stack(options);
  } catch (const std::bad_alloc&) {
    Report_out_of_memory();
  }
  // Releases the included and imported schemas. The outputs are written by now: should even
  // this fail for want of memory, the tables are released at exit all the same.
  if (kFreeAtExit) {
    try {
      Clear_tables();
    } catch (const std::bad_alloc&) {
    }
  }
  return status;
}
