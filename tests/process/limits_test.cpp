// Runs under process limits, with closed descriptors, broken pipes and inputs that are no plain
// files: each ends with its message and status 0, and loses no earlier output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libxml/xmlversion.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

class LimitsTest : public TempDirTest {
 protected:
  // Runs `child` in a forked process whose standard output goes to stdout_path(); returns its
  // wait status.
  int in_child(const std::function<void()>& child) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int out = ::open(stdout_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || ::dup2(out, 1) < 0) ::_exit(101);
      ::close(out);
      child();
      std::fflush(stdout);
      ::_exit(0);
    }
    int status = -1;
    ::waitpid(pid, &status, 0);
    return status;
  }
  // Runs the binary in the test's directory after `setup`, from a forked child.
  int run_binary(const std::function<void()>& setup = [] {}) {
    return in_child([&] {
      setup();
      ::execl(XSD2CWMP_BINARY, XSD2CWMP_BINARY, static_cast<char*>(nullptr));
      ::_exit(102);
    });
  }
  fs::path stdout_path() const { return dir_.parent_path() / (dir_.filename().string() + ".out"); }
  std::string console_text() const { return read_file(stdout_path()); }
  void TearDown() override {
    fs::remove(stdout_path());
    TempDirTest::TearDown();
  }

  // The names in the working directory, sorted.
  std::string listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) text += name + " ";
    return text;
  }

  void write_outputs_of_an_earlier_run() {
    write_file("Translation_element_list.txt", "earlier list\n");
    write_file("CWMP_DataModel.xml", "<earlier/>\n");
  }
  void expect_outputs_of_the_earlier_run(const std::string& label = "") {
    EXPECT_EQ(read_file("Translation_element_list.txt"), "earlier list\n") << label;
    EXPECT_EQ(read_file("CWMP_DataModel.xml"), "<earlier/>\n") << label;
  }
};

bool exited_with_0(int status) {
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void set_limit(int resource, rlim_t bytes) {
  const rlimit limit{bytes, bytes};
  if (::setrlimit(resource, &limit) != 0) ::_exit(103);
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The tests of address-space limits are not built under AddressSanitizer, which reserves
// terabytes of address space: they run in the other builds.
#if !defined(__SANITIZE_ADDRESS__)
// The address space this process has mapped, in bytes.
rlim_t address_space() {
  std::istringstream status(read_file("/proc/self/status"));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

const char* const kEnd = "\nCreating DM \"CWMP_DataModel.xml\".";
const char* const kOutOfMemory = "\nerror: out of memory";

// A shared enumeration of 1,000 values used by 2,000 elements: the table and the data model
// need far more memory than the schema.
std::string shared_enumeration_schema() {
  std::string values;
  for (int i = 0; i < 1000; ++i) {
    values += "<xs:enumeration value='value-" + std::to_string(i) + std::string(40, 'x') + "'/>";
  }
  std::string elements;
  for (int i = 0; i < 2000; ++i) {
    elements += "<xs:element name='E" + std::to_string(i) + "' type='Big'/>";
  }
  return schema_text("<xs:element name='PrintServices'><xs:complexType><xs:sequence>" + elements +
                     "</xs:sequence></xs:complexType></xs:element><xs:simpleType name='Big'>"
                     "<xs:restriction base='xs:string'>" +
                     values + "</xs:restriction></xs:simpleType>");
}

// Under ever larger address-space limits, the run either ends normally or says it ran out of
// memory, in both formats; then no output is half-written (each holds its earlier content, or
// the list its whole new one) and no temporary file is left.
TEST_F(LimitsTest, OutOfMemoryIsAMessage) {
  write_file("PrintService.xsd", shared_enumeration_schema());
  write_file("Translation_rules.txt", "string-->string");
  write_file("Naming_Optimize.txt", "");
  for (const bool standard : {false, true}) {
    Options options;
    options.standard = standard;
    int out_of_memory = 0;
    for (const rlim_t megabytes : {1, 4, 16, 64, 128, 256, 384, 512, 1024}) {
      const std::string label =
          std::to_string(megabytes) + " MB" + (standard ? ", --standard" : "");
      write_outputs_of_an_earlier_run();
      const int status = in_child([megabytes, &options] {
        set_limit(RLIMIT_AS, address_space() + (megabytes << 20));
        run_translation(options);
      });
      ASSERT_TRUE(exited_with_0(status)) << label << ": status " << status;
      const std::string console = console_text();
      EXPECT_EQ(listing(),
                "CWMP_DataModel.xml Naming_Optimize.txt PrintService.xsd "
                "Translation_element_list.txt Translation_rules.txt ")
          << label;
      if (ends_with(console, kOutOfMemory)) {
        ++out_of_memory;
        EXPECT_EQ(console.find(kOutOfMemory), console.size() - std::strlen(kOutOfMemory)) << label;
        // The list is written whole before the data model is built; the model keeps its
        // earlier content.
        const std::string list = read_file("Translation_element_list.txt");
        if (list != "earlier list\n") {
          EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 2001) << label;
          EXPECT_EQ(list.rfind("Element:1 PrintServices\n", 0), 0u) << label;
        }
        EXPECT_EQ(read_file("CWMP_DataModel.xml"), "<earlier/>\n") << label;
      } else {
        EXPECT_TRUE(ends_with(console, kEnd)) << label << ": " << console.substr(0, 300);
        EXPECT_EQ(read_file("Translation_element_list.txt").rfind("Element:1 PrintServices\n", 0),
                  0u)
            << label;
        EXPECT_TRUE(ends_with(read_file("CWMP_DataModel.xml"), "document>\n")) << label;
      }
    }
    EXPECT_GT(out_of_memory, 0) << (standard ? "--standard" : "default format");
  }
}

// ---- A sweep of address-space limits --------------------------------------------------------

/// What one run of the binary left: its wait status, its two streams and the files of its
/// folder.
struct SweptRun {
  int status = -1;
  std::string out;
  std::string err;
  std::string list;
  std::string model;
  std::string names;
};

/// The step of the sweep in kB: XSD2CWMP_SWEEP_STEP_KB, or 1024 (1 MB).
rlim_t sweep_step_kb() {
  const char* value = std::getenv("XSD2CWMP_SWEEP_STEP_KB");
  const long step = value != nullptr ? std::atol(value) : 0;
  return step > 0 ? static_cast<rlim_t>(step) : 1024;
}

class SweepTest : public LimitsTest {
 protected:
  /// Runs the binary in `dir` with `args` under an address-space limit of `kb` (none for 0).
  SweptRun run_in(const fs::path& dir, const std::vector<std::string>& args, rlim_t kb) {
    const fs::path out = dir.parent_path() / (dir.filename().string() + ".out");
    const fs::path err = dir.parent_path() / (dir.filename().string() + ".err");
    std::vector<std::string> words = {XSD2CWMP_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 || ::chdir(dir.c_str()) != 0) {
        ::_exit(126);
      }
      if (kb > 0) set_limit(RLIMIT_AS, kb << 10);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    SweptRun run;
    ::waitpid(pid, &run.status, 0);
    run.out = read_file(out);
    run.err = read_file(err);
    fs::remove(out);
    fs::remove(err);
    run.list = read_file(dir / "Translation_element_list.txt");
    run.model = read_file(dir / "CWMP_DataModel.xml");
    for (const auto& entry : fs::directory_iterator(dir)) {
      run.names += entry.path().filename().string() + " ";
    }
    return run;
  }

  /// From where the binary starts to where it completes, in steps of sweep_step_kb(): each run
  /// under a limit ends as the unlimited one does, with the same outputs and streams, or prints
  /// that memory ran out after a part of what that one printed, with the data model (and the
  /// list, unless it is the new one whole) as the earlier run left it. Never a signal or another
  /// status, no temporary file left. The sweep ends after four complete runs in a row.
  void sweep(const std::string& label, const fs::path& dir, const std::vector<std::string>& args) {
    const std::string earlier_list = "earlier list\n";
    const std::string earlier_model = "<earlier/>\n";
    const SweptRun full = run_in(dir, args, 0);
    ASSERT_TRUE(exited_with_0(full.status)) << label;
    const std::string oom = "\nerror: out of memory";
    const rlim_t step = sweep_step_kb();
    int started = 0;
    int complete = 0;
    int out_of_memory = 0;
    int in_a_row = 0;
    rlim_t first_start = 0;
    rlim_t first_complete = 0;
    for (rlim_t kb = 32 << 10; in_a_row < 4; kb += step) {
      ASSERT_LT(kb, rlim_t{4} << 20) << label << ": no complete run under 4 GB";
      write_file(dir / "Translation_element_list.txt", earlier_list);
      write_file(dir / "CWMP_DataModel.xml", earlier_model);
      const SweptRun run = run_in(dir, args, kb);
      const std::string at = label + " at " + std::to_string(kb) + " kB";
      ASSERT_FALSE(WIFSIGNALED(run.status)) << at << ": signal " << WTERMSIG(run.status);
      ASSERT_TRUE(WIFEXITED(run.status)) << at;
      // The dynamic loader ends with 127 and its own message when the binary and its
      // libraries do not fit yet; the tool has no such status.
      if (WEXITSTATUS(run.status) == 127 && run.out.empty()) {
        ASSERT_EQ(started, 0) << at << ": the binary did not start after it had: " << run.err;
        continue;
      }
      ASSERT_EQ(WEXITSTATUS(run.status), 0) << at << ": " << run.err;
      if (started++ == 0) first_start = kb;
      EXPECT_EQ(run.names, full.names) << at;
      if (ends_with(run.out, oom)) {
        ++out_of_memory;
        in_a_row = 0;
        const std::string before = run.out.substr(0, run.out.size() - oom.size());
        EXPECT_EQ(full.out.compare(0, before.size(), before), 0) << at << ": " << run.out;
        EXPECT_TRUE(run.list == earlier_list || run.list == full.list) << at;
        EXPECT_EQ(run.model, earlier_model) << at;
      } else {
        ++complete;
        ++in_a_row;
        if (first_complete == 0) first_complete = kb;
        EXPECT_EQ(run.out, full.out) << at;
        EXPECT_EQ(run.err, full.err) << at;
        EXPECT_TRUE(run.list == full.list) << at;
        EXPECT_TRUE(run.model == full.model) << at;
      }
      if (HasFailure()) return;
    }
    EXPECT_GT(out_of_memory, 0) << label;
    std::printf(
        "%s: %d runs in steps of %llu kB from %llu kB, the first complete at %llu kB: "
        "%d complete, %d out of memory\n",
        label.c_str(), started, static_cast<unsigned long long>(step),
        static_cast<unsigned long long>(first_start),
        static_cast<unsigned long long>(first_complete), complete, out_of_memory);
  }
};

// One element documented by a 6 MB text.
TEST_F(SweepTest, ALongDocumentation) {
  std::string words;
  for (int i = 0; i < 1200000; ++i) words += "word ";
  write_file("PrintService.xsd",
             schema_text("<xs:element name='PrintServices'><xs:complexType><xs:sequence>"
                         "<xs:element name='A' type='xs:string'><xs:annotation><xs:documentation>" +
                         words +
                         "</xs:documentation></xs:annotation></xs:element>"
                         "</xs:sequence></xs:complexType></xs:element>"));
  write_file("Translation_rules.txt", "string-->string");
  sweep("documentation", dir_, {});
  sweep("documentation, --standard", dir_, {"--standard"});
}

// The published schema set.
TEST_F(SweepTest, TheCorpus) {
  if (!fs::exists(fs::path(XSD2CWMP_CORPUS) / "PrintService.xsd")) {
    SKIP_OR_FAIL_IN_CI("corpus not available at " XSD2CWMP_CORPUS);
  }
  for (const auto& entry : fs::directory_iterator(XSD2CWMP_CORPUS)) {
    fs::copy_file(entry.path(), dir_ / entry.path().filename());
  }
  write_file("Translation_rules.txt", read_file(XSD2CWMP_CORPUS_RULES));
  sweep("corpus", dir_, {});
  sweep("corpus, --standard", dir_, {"--standard"});
}

// Entities of 1,000 references each make one documentation of 300 references a text of 300 MB:
// in 200 MB of address space the run ends, the description cut to its bound and told. libxml2
// 2.11 and later refuse to expand entities so far beyond the document's size: there the schema
// does not parse.
TEST_F(SweepTest, EntitiesDoNotInflateTheModel) {
  std::string refs_a;
  for (int i = 0; i < 1000; ++i) refs_a += "&a;";
  std::string refs_b;
  for (int i = 0; i < 300; ++i) refs_b += "&b;";
  write_file("PrintService.xsd",
             "<?xml version='1.0'?>\n<!DOCTYPE xs:schema [<!ENTITY a '" + std::string(1000, 'x') +
                 "'><!ENTITY b '" + refs_a + "'>]>\n" +
                 schema_text("<xs:element name='PrintServices'><xs:complexType><xs:sequence>"
                             "<xs:element name='A' type='xs:string'><xs:annotation>"
                             "<xs:documentation>" +
                             refs_b +
                             "</xs:documentation></xs:annotation></xs:element>"
                             "</xs:sequence></xs:complexType></xs:element>")
                     .substr(std::string("<?xml version=\"1.0\"?>\n").size()));
  write_file("Translation_rules.txt", "string-->string");
  const SweptRun run = run_in(dir_, {"--standard"}, 200 << 10);
  ASSERT_TRUE(exited_with_0(run.status)) << run.status;
  if (LIBXML_VERSION >= 21100) {
    EXPECT_TRUE(ends_with(run.out, "\nerror: could not parse file PrintService.xsd")) << run.out;
    EXPECT_NE(run.err.find("Maximum entity amplification factor exceeded"), std::string::npos)
        << run.err;
    return;
  }
  EXPECT_TRUE(ends_with(run.out, kEnd)) << run.out;
  EXPECT_EQ(run.err, "standard: PrintServices.A: documentation cut to 4000000 bytes\n");
  EXPECT_LT(run.model.size(), std::size_t{4100000});
  EXPECT_NE(run.model.find(std::string(4000000, 'x')), std::string::npos);
}

// A parse that fails for want of memory is not an unparsable file.
TEST_F(LimitsTest, AParserOutOfMemoryIsNotAnUnparsableFile) {
  std::string types;
  for (int i = 0; i < 100000; ++i) {
    types += "<xs:simpleType name='T" + std::to_string(i) +
             "'><xs:restriction base='xs:string'/></xs:simpleType>\n";
  }
  write_file("PrintService.xsd", schema_text(types));
  write_file("Translation_rules.txt", "string-->string");
  write_file("Naming_Optimize.txt", "");
  write_outputs_of_an_earlier_run();
  const int status = in_child([] {
    set_limit(RLIMIT_AS, address_space() + (4 << 20));
    run_translation();
  });
  ASSERT_TRUE(exited_with_0(status)) << status;
  EXPECT_EQ(console_text(), "\nTranslation rules loaded\nerror: out of memory");
  expect_outputs_of_the_earlier_run();
}

std::string deep_chain(int levels) {
  std::string body = "<xs:element name='PrintServices' type='T0'/>";
  for (int i = 0; i < levels; ++i) {
    body += "<xs:complexType name='T" + std::to_string(i) + "'><xs:sequence><xs:element name='E' " +
            "type='T" + std::to_string(i + 1) + "'/></xs:sequence></xs:complexType>";
  }
  return schema_text(body + "<xs:complexType name='T" + std::to_string(levels) + "'/>");
}

// A 128 kB stack in 64 MB of address space: a 400-deep walk still ends normally, cut where the
// stack ends if it must.
TEST_F(LimitsTest, ASmallStackInASmallAddressSpace) {
  write_file("PrintService.xsd", deep_chain(400));
  write_file("Translation_rules.txt", "string-->string");
  write_file("Naming_Optimize.txt", "");
  const int status = run_binary([] {
    set_limit(RLIMIT_STACK, 128 << 10);
    set_limit(RLIMIT_AS, 64 << 20);
  });
  ASSERT_TRUE(exited_with_0(status)) << status;
  const std::string console = console_text();
  ASSERT_TRUE(ends_with(console, kEnd)) << console.substr(0, 300);
  const std::string list = read_file("Translation_element_list.txt");
  const auto lines = std::count(list.begin(), list.end(), '\n');
  const std::string cut = "\nError:DEPTH LIMIT (";
  if (const std::size_t at = console.find(cut); at != std::string::npos) {
    const int depth = std::atoi(console.c_str() + at + cut.size());
    EXPECT_EQ(lines, 1 + depth / 2);
  } else {
    EXPECT_EQ(lines, 401);
  }
}
#endif  // !defined(__SANITIZE_ADDRESS__)

// With standard output, input and error closed at start, no output file takes their place. The
// console text before "Creating DM" nearly fills the standard output buffer (8 kB when the
// descriptor is closed), so that the buffer is written out while the list file is open.
TEST_F(LimitsTest, ClosedStandardDescriptors) {
  write_file(
      "PrintService.xsd",
      schema_text("<xs:element name='PrintServices'><xs:complexType><xs:sequence>"
                  "<xs:element name='A' type='" +
                  std::string(8030, 'x') + "'/></xs:sequence></xs:complexType></xs:element>"));
  write_file("Translation_rules.txt", "string-->string");
  write_file("Naming_Optimize.txt", "");
  for (const std::vector<int>& closed : std::vector<std::vector<int>>{{1}, {0, 1, 2}, {0, 2}}) {
    fs::remove("Translation_element_list.txt");
    fs::remove("CWMP_DataModel.xml");
    const int status = run_binary([&closed] {
      for (int fd : closed) ::close(fd);
    });
    ASSERT_TRUE(exited_with_0(status)) << status;
    EXPECT_EQ(read_file("Translation_element_list.txt"),
              "Element:1 PrintServices\nElement:2 PrintServices.A\n");
    const std::string model = read_file("CWMP_DataModel.xml");
    EXPECT_EQ(model.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<document>", 0), 0u);
    EXPECT_TRUE(ends_with(model, "</document>\n"));
    EXPECT_EQ(listing(),
              "CWMP_DataModel.xml Naming_Optimize.txt PrintService.xsd "
              "Translation_element_list.txt Translation_rules.txt ");
  }
}

// Standard output is a pipe that nobody reads: the messages are lost, the run is not.
TEST_F(LimitsTest, AClosedPipeOnStandardOutput) {
  // Enough messages to fill any buffer long before the outputs are written.
  std::string elements;
  for (int i = 0; i < 2000; ++i) {
    elements += "<xs:element name='E" + std::to_string(i) + "' type='Gone'/>";
  }
  write_file("PrintService.xsd",
             schema_text("<xs:element name='PrintServices'><xs:complexType><xs:sequence>" +
                         elements + "</xs:sequence></xs:complexType></xs:element>"));
  write_file("Translation_rules.txt", "string-->string");
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::close(pipe_fds[0]);  // no reader, ever
  const int status = run_binary([&pipe_fds] { ::dup2(pipe_fds[1], 1); });
  ::close(pipe_fds[1]);
  ASSERT_TRUE(exited_with_0(status)) << status;
  const std::string list = read_file("Translation_element_list.txt");
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 2001);
  EXPECT_TRUE(ends_with(read_file("CWMP_DataModel.xml"), "</document>\n"));
}

// A file size limit makes writes fail: reported as such, with the earlier outputs kept.
TEST_F(LimitsTest, AFileSizeLimit) {
  std::string elements;
  for (int i = 0; i < 200; ++i) {
    elements += "<xs:element name='E" + std::to_string(i) + "' type='xs:int'/>";
  }
  write_file("PrintService.xsd",
             schema_text("<xs:element name='PrintServices'><xs:complexType><xs:sequence>" +
                         elements + "</xs:sequence></xs:complexType></xs:element>"));
  write_file("Translation_rules.txt", "int-->int");
  write_file("Naming_Optimize.txt", "");
  write_outputs_of_an_earlier_run();
  const int status = run_binary([] { set_limit(RLIMIT_FSIZE, 1024); });
  ASSERT_TRUE(exited_with_0(status)) << status;
  EXPECT_EQ(console_text(),
            "\nTranslation rules loaded"
            "\nschemaLocation (includes and imports): Reading files"
            "\nListing all elements and types."
            "\nerror: could not write file Translation_element_list.txt");
  expect_outputs_of_the_earlier_run();
  EXPECT_EQ(listing(),
            "CWMP_DataModel.xml Naming_Optimize.txt PrintService.xsd Translation_element_list.txt "
            "Translation_rules.txt ");
}

// A main schema that is a FIFO is not waited on: it does not parse, and nothing is written.
TEST_F(LimitsTest, AMainSchemaThatIsAFifo) {
  ASSERT_EQ(::mkfifo("PrintService.xsd", 0600), 0);
  write_file("Translation_rules.txt", "string-->string");
  write_file("Naming_Optimize.txt", "");
  const int status = run_binary();
  ASSERT_TRUE(exited_with_0(status)) << status;
  EXPECT_EQ(console_text(),
            "\nTranslation rules loaded\nerror: could not parse file PrintService.xsd");
  EXPECT_EQ(listing(), "Naming_Optimize.txt PrintService.xsd Translation_rules.txt ");
}

}  // namespace
