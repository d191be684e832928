// The command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver.h"

namespace {

TEST(OptionsTest, EachOptionInItsFormsInAnyOrderOtherArgumentsIgnored) {
  struct Case {
    std::vector<const char*> args;
    const char* flags;  // h help, V version, c check, s standard, n network, a complete
    std::vector<std::string> directories;
    const char* root = "PrintServices";
    const char* schema = "PrintService.xsd";
  };
  const Case cases[] = {
      // No option: the plain run; `-` alone and arguments without a dash are ignored.
      {{}, "", {}},
      {{"PrintService.xsd", "check", "-", ""}, "", {}},
      // Each option in its forms.
      {{"-h"}, "h", {}},
      {{"--help"}, "h", {}},
      {{"-V"}, "V", {}},
      {{"--version"}, "V", {}},
      {{"--check"}, "c", {}},
      {{"--standard"}, "s", {}},
      {{"--network"}, "n", {}},
      {{"-C", "a"}, "", {"a"}},
      {{"-Ca"}, "", {"a"}},
      {{"--directory=a"}, "", {"a"}},
      {{"--directory", "a"}, "", {"a"}},
      {{"--complete"}, "a", {}},
      {{"--root", "PrintService"}, "", {}, "PrintService"},
      {{"--root=R", "--schema=s/M.xsd"}, "", {}, "R", "s/M.xsd"},
      {{"--schema", "--root", "--root", "-h"}, "", {}, "-h", "--root"},
      // -C takes the next argument whatever it is; several apply in order.
      {{"-C", "--check", "-C-h", "--directory=", "--directory", "--"},
       "",
       {"--check", "-h", "", "--"}},
      // Combined, in any order, among other arguments; `--` ends the options.
      {{"--check", "x", "--version", "-h", "--network", "--standard"}, "hVcsn", {}},
      {{"-V", "--", "--check", "--unknown", "-C"}, "V", {}},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"xsd2cwmp"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const Options options = parse_options(static_cast<int>(argv.size()), argv.data());
    std::string label;
    for (const char* a : c.args) label += std::string("'") + a + "' ";
    const std::string flags = c.flags;
    EXPECT_EQ(options.usage_error, UsageError::kNone) << label;
    EXPECT_EQ(options.help, flags.find('h') != std::string::npos) << label;
    EXPECT_EQ(options.version, flags.find('V') != std::string::npos) << label;
    EXPECT_EQ(options.check, flags.find('c') != std::string::npos) << label;
    EXPECT_EQ(options.standard, flags.find('s') != std::string::npos) << label;
    EXPECT_EQ(options.network, flags.find('n') != std::string::npos) << label;
    EXPECT_EQ(options.complete, flags.find('a') != std::string::npos) << label;
    EXPECT_EQ(options.directories, c.directories) << label;
    EXPECT_STREQ(options.root, c.root) << label;
    EXPECT_STREQ(options.main_schema, c.schema) << label;
  }
}

// Anything else that begins with a dash is an error: long options are matched whole, short ones
// are not bundled. The first error is the one told, and it wins over help and version.
TEST(OptionsTest, AnUnknownOptionOrAMissingDirectoryIsTheFirstError) {
  struct Case {
    std::vector<const char*> args;
    UsageError error;
    const char* argument;
  };
  const Case cases[] = {
      {{"--standrd"}, UsageError::kUnknownOption, "--standrd"},
      {{"--chek", "--check"}, UsageError::kUnknownOption, "--chek"},
      {{"--stand"}, UsageError::kUnknownOption, "--stand"},
      {{"--check=yes"}, UsageError::kUnknownOption, "--check=yes"},
      {{"--Check"}, UsageError::kUnknownOption, "--Check"},
      {{"-check"}, UsageError::kUnknownOption, "-check"},
      {{"-hV"}, UsageError::kUnknownOption, "-hV"},
      {{"-x", "-y"}, UsageError::kUnknownOption, "-x"},
      {{"--help", "--version", "-c"}, UsageError::kUnknownOption, "-c"},
      {{"--dir=a"}, UsageError::kUnknownOption, "--dir=a"},
      {{"-C"}, UsageError::kMissingDirectory, "-C"},
      {{"--check", "--directory"}, UsageError::kMissingDirectory, "--directory"},
      {{"--root"}, UsageError::kMissingArgument, "--root"},
      {{"--complete", "--schema"}, UsageError::kMissingArgument, "--schema"},
      {{"--roots=a"}, UsageError::kUnknownOption, "--roots=a"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"xsd2cwmp"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const Options options = parse_options(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(options.usage_error, c.error) << c.args.front();
    EXPECT_EQ(options.usage_argument, c.argument) << c.args.front();
  }
}

}  // namespace
