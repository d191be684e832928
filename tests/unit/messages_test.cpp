#include "messages/messages.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// The run findings: recorded only when asked for, by the call that prints the message, first
// occurrences kept, capacity messages as printed.
class FindingsTest : public FreshRunTest {
 protected:
  void SetUp() override {
    FreshRunTest::SetUp();
    g_findings.enabled = true;
  }
};

TEST_F(FindingsTest, NothingIsRecordedUnlessEnabled) {
  g_findings.enabled = false;
  testing::internal::CaptureStdout();
  print_finding(Finding::kNotFoundElement, "\nError:NOT FOUND ELEMENT \"%s\"", "A");
  print_finding(Finding::kCapacity, "\nerror: %s", "full");
  print_finding(Finding::kStopped, "\nerror: %s", "stopped");
  note_unmapped_type("NMTOKEN", false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nError:NOT FOUND ELEMENT \"A\"\nerror: full\nerror: stopped");
  EXPECT_EQ(g_findings.not_found_element.count, 0);
  EXPECT_TRUE(g_findings.lookups.empty());
  EXPECT_TRUE(g_findings.capacity.empty());
  EXPECT_TRUE(g_findings.stopped.empty());
}

TEST_F(FindingsTest, CountsKeepTheFirstMessageAndTheOrderOfNames) {
  testing::internal::CaptureStdout();
  print_finding(Finding::kNotFoundElement, "\nError:NOT FOUND ELEMENT \"%s\"", "A");
  print_finding(Finding::kNotFoundElement, "\nError:NOT FOUND ELEMENT \"%s\"", "B");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nError:NOT FOUND ELEMENT \"A\"\nError:NOT FOUND ELEMENT \"B\"");
  EXPECT_EQ(g_findings.not_found_element.count, 2);
  EXPECT_EQ(g_findings.not_found_element.first, "Error:NOT FOUND ELEMENT \"A\"");
  EXPECT_EQ(g_findings.recursive.count, 0);

  for (const char* name : {"NMTOKEN", "token", "NMTOKEN", "NMTOKEN"}) {
    note_unmapped_type(name, false);
  }
  EXPECT_EQ(g_findings.lookups,
            (std::vector<std::pair<std::string, int>>{{"NMTOKEN", 3}, {"token", 1}}));
}

TEST_F(FindingsTest, CapacityMessagesAreRecordedAsPrinted) {
  testing::internal::CaptureStdout();
  print_finding(Finding::kCapacity,
                "\nerror: element table full (%d elements); the rest of the schema is not walked",
                kMaxElements);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(
      g_findings.capacity,
      (std::vector<std::string>{
          "error: element table full (6999 elements); the rest of the schema is not walked"}));
}

TEST_F(FindingsTest, TheMessageOfMemoryRunningOutStopsTheRun) {
  testing::internal::CaptureStdout();
  print_without_memory("\nerror: out of memory");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nerror: out of memory");
  // Recorded without an allocation, in the string's own room; the report quotes it as
  // "stopped: out of memory" either way.
  EXPECT_EQ(g_findings.stopped, "out of memory");
}

// libxml2 hands a message it had no memory to make as a null text for "%s": it is left out,
// where printing it would be undefined (glibc prints "(null)"), and the others pass unchanged.
TEST(ParserMessageTest, LeavesOutTheTextLibxml2CouldNotMake) {
  void (*const handler)(void*, const char*, ...) = parser_message;
  const char* volatile none = nullptr;  // not known to the compiler to be null
  testing::internal::CaptureStderr();
  handler(nullptr, "%s", none);
  handler(nullptr, "%s", "a.xsd:3: parser error : out of memory error\n");
  handler(nullptr, "%s:%d: ", "b.xsd", 7);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "a.xsd:3: parser error : out of memory error\nb.xsd:7: ");
}

}  // namespace
