// Writing one output file: what each kind of target gives, and the access control lists a
// directory hands down.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

#include "test_support.h"
#include "util/os.h"

namespace fs = std::filesystem;

namespace {

using OutputFileTest = TempDirTest;

TEST_F(OutputFileTest, EachKindOfTargetGivesItsResult) {
  fs::create_directory("a-directory");
  fs::create_symlink("missing/file", "into-nowhere");
  fs::create_symlink("loop", "loop");
  write_file("read-only", "kept\n");
  fs::permissions("read-only", fs::perms(0444));
  const bool root = ::geteuid() == 0;  // root may write a read-only file
  struct Case {
    const char* name;
    OutputResult result;
  };
  const Case cases[] = {
      {"new-file", OutputResult::kWritten},
      {"a-directory", OutputResult::kNotCreated},
      {"into-nowhere", OutputResult::kNotCreated},
      {"loop", OutputResult::kNotCreated},
      {"read-only", root ? OutputResult::kWritten : OutputResult::kNotCreated},
      {"/dev/null", OutputResult::kWritten},
      {"/dev/full", OutputResult::kNotWritten},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(write_output_file(c.name, "content\n"), c.result);
  }
  EXPECT_EQ(read_file("new-file"), "content\n");
  EXPECT_EQ(read_file("read-only"), root ? "content\n" : "kept\n");
  // An empty content makes an empty file, over a longer one too.
  EXPECT_EQ(write_output_file("new-file", ""), OutputResult::kWritten);
  EXPECT_EQ(fs::file_size("new-file"), 0u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 5);
}

// Bytes made in pieces: where the file is replaced by a copy, each whole piece is in the copy as
// soon as its last byte is made, and the target keeps its content until the end; a file with a
// second link is rewritten in place, with all the bytes. Each kind is produced once and lands
// whole.
TEST_F(OutputFileTest, PiecesGoToTheCopyAsTheyAreMade) {
  write_file("existing", "old\n");
  write_file("linked", "old\n");
  fs::create_hard_link("linked", "second-link");
  const std::string first_piece = "first\n" + std::string(OutputSink::kPieceBytes - 6, 'f');
  for (const char* name : {"new-file", "existing", "linked"}) {
    SCOPED_TRACE(name);
    int calls = 0;
    const OutputResult result = write_output_file(name, [&](OutputSink& sink) {
      ++calls;
      // A piece is sent whole: its first bytes wait until the rest of it comes.
      sink.write("first\n");
      sink.write(std::string(OutputSink::kPieceBytes - 6, 'f'));
      std::string copy;  // the temporary beside the target, when there is one
      for (const auto& entry : fs::directory_iterator(dir_)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind(std::string(".") + name + ".", 0) == 0) copy = read_file(file);
      }
      EXPECT_EQ(copy, std::string_view(name) == "linked" ? "" : first_piece);
      if (fs::exists(name)) {
        EXPECT_EQ(read_file(name), "old\n");
      }
      sink.write(std::string(100000, 'x'));
      sink.write("last\n");
    });
    EXPECT_EQ(result, OutputResult::kWritten);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(read_file(name), first_piece + std::string(100000, 'x') + "last\n");
  }
  EXPECT_EQ(read_file("second-link"), read_file("linked"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 4);
}

// A default ACL of the directory: a new file inherits it, as a plain create gives it; an
// existing file without an ACL does not gain one from the temporary copy.
TEST_F(OutputFileTest, ADefaultAclIsInheritedByNewFilesOnly) {
  // Owner rwx, user nobody rw-, group r-x, mask rwx, others none.
  const std::string acl = acl_bytes({{0x01, 7}, {0x02, 6, 65534}, {0x04, 5}, {0x10, 7}, {0x20, 0}});
  write_file("existing", "old\n");
  if (::setxattr(".", "system.posix_acl_default", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
  }
  struct stat before;
  ASSERT_EQ(::stat("existing", &before), 0);
  ASSERT_EQ(write_output_file("existing", "new\n"), OutputResult::kWritten);
  ASSERT_EQ(write_output_file("created", "new\n"), OutputResult::kWritten);
  EXPECT_EQ(read_file("existing"), "new\n");
  EXPECT_LT(::getxattr("existing", "system.posix_acl_access", nullptr, 0), 0);
  EXPECT_GT(::getxattr("created", "system.posix_acl_access", nullptr, 0), 0);
  struct stat info;
  ASSERT_EQ(::stat("existing", &info), 0);
  EXPECT_NE(info.st_ino, before.st_ino);  // still replaced whole, not rewritten in place
  ASSERT_EQ(::stat("created", &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0660u);  // 0666 under the default ACL, not the umask
}

}  // namespace
