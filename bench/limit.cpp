// The least a run of xsd2cwmp can cost: it parses the given schema files as the tool parses them
// and keeps the trees, then writes as many bytes as the tool's two outputs hold, from one small
// zeroed buffer, so that no output is ever held in memory. The benchmark times it beside the
// tool. With --standard first, the schemas are parsed as the tool's --standard parses them.
//
// usage: limit [--standard] LIST_FILE LIST_BYTES MODEL_FILE MODEL_BYTES SCHEMA...
#include <fcntl.h>
#include <libxml/parser.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "schema/schema.h"

namespace {

char g_chunk[64 * 1024];  // never written: its pages stay the shared zero page

bool write_bytes(const char* name, unsigned long long bytes) {
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  while (bytes > 0) {
    const std::size_t part =
        bytes < sizeof g_chunk ? static_cast<std::size_t>(bytes) : sizeof g_chunk;
    const ssize_t n = ::write(fd, g_chunk, part);
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    bytes -= static_cast<unsigned long long>(n);
  }
  return ::close(fd) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The tool's own choice of parser options for the mode.
  SchemaSet options;
  if (argc > 1 && std::strcmp(argv[1], "--standard") == 0) {
    options.keep_documentation_blanks();
    --argc;
    ++argv;
  }
  if (argc < 6) {
    std::fprintf(stderr,
                 "usage: limit [--standard] LIST_FILE LIST_BYTES MODEL_FILE MODEL_BYTES "
                 "SCHEMA...\n");
    return 2;
  }
  std::vector<xmlDoc*> trees;  // kept to the end, as the tool keeps its schema set
  for (int i = 5; i < argc; ++i) {
    xmlDoc* doc = xmlReadFile(argv[i], nullptr, options.parse_options());
    if (doc == nullptr) return 1;
    trees.push_back(doc);
  }
  if (!write_bytes(argv[1], std::strtoull(argv[2], nullptr, 10)) ||
      !write_bytes(argv[3], std::strtoull(argv[4], nullptr, 10))) {
    return 1;
  }
  // The trees go with the process, as the tool's memory does.
  std::_Exit(0);
}
