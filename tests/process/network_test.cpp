// Schemas named by URL: without --network no connection is made, whatever the schema names; an
// XML catalog maps a URL to a local copy; with --network the parser fetches it, where libxml2
// has its HTTP client (2.15 has none: there the URL is not read, and the run says why). Every
// URL is that of a listener on the loopback interface that the test opens itself.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>  // IWYU pragma: keep (SYS_pidfd_open)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "schema/schema.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRunSeconds = 30;  // a bound on each run: it ends within seconds

/// A TCP listener on 127.0.0.1 at a port the system picks.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ADD_FAILURE() << "no loopback listener: " << std::strerror(errno);
      return;
    }
    url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  }
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int fd() const { return fd_; }
  /// "http://127.0.0.1:PORT/".
  const std::string& url() const { return url_; }
  /// The port and path of url(), under another scheme.
  std::string url(const std::string& scheme) const {
    return scheme + url_.substr(std::string("http").size());
  }
  /// Whether a connection is waiting to be accepted: one made and closed again counts too.
  bool connected() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }

 private:
  int fd_ = -1;
  std::string url_;
};

/// Reads the request head on `client` and answers with `body`; the request head, or empty.
std::string serve(int client, const std::string& body) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    pollfd p{client, POLLIN, 0};
    if (::poll(&p, 1, kRunSeconds * 1000) <= 0) return "";
    const ssize_t n = ::read(client, buffer, sizeof buffer);
    if (n <= 0) return "";
    request.append(buffer, static_cast<std::size_t>(n));
  }
  const std::string answer =
      "HTTP/1.0 200 OK\r\nContent-Type: application/xml\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body;
  EXPECT_EQ(::send(client, answer.data(), answer.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(answer.size()));
  return request;
}

struct Outcome {
  bool ended = false;  // within kRunSeconds
  int status = -1;
  std::string out;
  std::string err;
  std::vector<std::string> requests;  // the request heads the listener was sent
};

class NetworkTest : public TempDirTest {
 protected:
  /// Runs the tool here with `args` and the extra environment `env`, answering each request the
  /// listener gets, when `body` is given, with it; the run is killed after kRunSeconds. Its
  /// standard input is a pipe that stays open, and empty, while it runs.
  Outcome run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
              const std::string* body = nullptr) {
    Outcome result;
    // No proxy may take the request elsewhere: the test stays on this machine.
    std::vector<std::string> variables = env;
    for (char** v = environ; *v != nullptr; ++v) {
      const std::string name = std::string(*v).substr(0, std::string(*v).find('='));
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower.size() < 6 || lower.compare(lower.size() - 6, 6, "_proxy") != 0) {
        variables.emplace_back(*v);
      }
    }
    variables.emplace_back("no_proxy=*");
    std::vector<char*> envp;
    envp.reserve(variables.size() + 1);
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = {XSD2CWMP_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string out = (dir_.parent_path() / (dir_.filename().string() + ".out")).string();
    const std::string err = (dir_.parent_path() / (dir_.filename().string() + ".err")).string();

    int input[2];
    EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 || ::dup2(input[0], 0) < 0) {
        ::_exit(126);
      }
      ::execve(XSD2CWMP_BINARY, argv.data(), envp.data());
      ::_exit(127);
    }
    const int child = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    EXPECT_GE(child, 0);
    for (;;) {
      pollfd fds[2] = {{child, POLLIN, 0}, {listener_.fd(), POLLIN, 0}};
      const int ready = ::poll(fds, body != nullptr ? 2 : 1, kRunSeconds * 1000);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) {
        ::kill(pid, SIGKILL);  // still running: the bound is exceeded
        break;
      }
      if (fds[0].revents != 0) {
        result.ended = true;
        break;
      }
      const int client = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        result.requests.push_back(serve(client, *body));
        ::close(client);
      }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(input[0]);
    ::close(input[1]);
    ::close(child);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_file(out);
    result.err = read_file(err);
    fs::remove(out);
    fs::remove(err);
    return result;
  }

  Listener listener_;
};

// PrintServices holds an element of the type Remote, which `location` defines.
std::string main_schema(const std::string& location) {
  return schema_text("<xs:include schemaLocation='" + location +
                     "'/>"
                     "<xs:element name='PrintServices'><xs:complexType><xs:sequence>"
                     "<xs:element name='Job' type='Remote'/>"
                     "</xs:sequence></xs:complexType></xs:element>");
}

const std::string kRemote = schema_text(
    "<xs:complexType name='Remote'><xs:sequence>"
    "<xs:element name='FromTheCopy' type='xs:string'/>"
    "</xs:sequence></xs:complexType>");

const std::string kLoadedList =
    "Element:1 PrintServices\nElement:2 PrintServices.Job\nElement:3 "
    "PrintServices.Job.FromTheCopy\n";

// The text of standard error that is not a line of the --check report.
std::string not_of_the_report(const std::string& err) {
  std::string rest;
  for (std::size_t at = 0; at < err.size();) {
    const std::size_t end = std::min(err.find('\n', at), err.size());
    if (err.compare(at, 7, "check: ") != 0) rest.append(err, at, end + 1 - at);
    at = end + 1;
  }
  return rest;
}

TEST_F(NetworkTest, NoSchemaReachesTheNetworkWithoutTheOption) {
  const std::string url = listener_.url() + "Remote.xsd";
  struct Case {
    const char* label;
    std::string schema;
    std::string not_loaded;  // the name that is not loaded
  };
  const Case cases[] = {
      {"include over HTTP", main_schema(url), url},
      {"include over FTP", main_schema(listener_.url("ftp") + "Remote.xsd"),
       listener_.url("ftp") + "Remote.xsd"},
      {"import over HTTP",
       schema_text("<xs:import namespace='urn:x' schemaLocation='" + url +
                   "'/><xs:element name='PrintServices'/>"),
       url},
  };
  write_file("Translation_rules.txt", "string-->string");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file("PrintService.xsd", c.schema);
    const Outcome checked = run({"--check"});
    ASSERT_TRUE(checked.ended) << checked.out;
    EXPECT_FALSE(listener_.connected());
    EXPECT_NE(checked.out.find("\n 1. " + c.not_loaded + "\nerror: could not parse file " +
                               c.not_loaded + "\n"),
              std::string::npos)
        << checked.out;
    // Refused at once: the parser is not asked, so it has nothing to say, and standard error
    // holds the report alone.
    EXPECT_EQ(not_of_the_report(checked.err), "") << checked.err;
    EXPECT_NE(checked.err.find("check: not-loaded: " + c.not_loaded +
                               ", named by PrintService.xsd; it is a URL: map it to a local "
                               "copy in an XML catalog (XML_CATALOG_FILES), or give --network "
                               "to let the parser fetch it\n"),
              std::string::npos)
        << checked.err;
  }
}

// libxml2 reads its catalogs on the first lookup of a URL, or of a file that is missing; a
// catalog named by URL, in XML_CATALOG_FILES or in another catalog, is not fetched either.
TEST_F(NetworkTest, NoCatalogIsFetchedWithoutTheOption) {
  write_file("catalog.xml",
             "<?xml version='1.0'?>\n"
             "<catalog xmlns='urn:oasis:names:tc:entity:xmlns:xml:catalog'>"
             "<delegateURI uriStartString='" +
                 listener_.url() + "' catalog='" + listener_.url() +
                 "delegate.xml'/><nextCatalog catalog='" + listener_.url() +
                 "next.xml'/></catalog>\n");
  const std::string remote = "XML_CATALOG_FILES=" + listener_.url() + "catalog.xml";
  const std::string local = "XML_CATALOG_FILES=" + (dir_ / "catalog.xml").string();
  const std::string url = listener_.url() + "Remote.xsd";
  struct Case {
    const char* label;
    std::string catalogs;
    std::string included;  // empty: there is no main schema
  };
  const Case cases[] = {
      {"a URL, catalogs named by URL", remote, url},
      {"a URL, a catalog naming catalogs by URL", local, url},
      {"a missing file, catalogs named by URL", remote, "Missing.xsd"},
      {"no main schema, a catalog naming catalogs by URL", local, ""},
  };
  write_file("Translation_rules.txt", "string-->string");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove("PrintService.xsd");
    if (!c.included.empty()) write_file("PrintService.xsd", main_schema(c.included));
    const Outcome run_without = run({}, {c.catalogs});
    ASSERT_TRUE(run_without.ended) << run_without.out;
    EXPECT_FALSE(listener_.connected());
    const std::string failed = c.included.empty() ? "PrintService.xsd" : c.included;
    EXPECT_NE(run_without.out.find("\nerror: could not parse file " + failed), std::string::npos)
        << run_without.out;
  }
  // The same catalog is read with --network: the listener sees the requests.
  if (!has_http_client()) GTEST_SKIP() << "this libxml2 has no HTTP client: nothing to fetch";
  write_file("PrintService.xsd", main_schema(url));
  const Outcome fetched = run({"--network"}, {local}, &kRemote);
  ASSERT_TRUE(fetched.ended);
  ASSERT_EQ(fetched.requests.size(), 3u);
  EXPECT_EQ(fetched.requests[0].rfind("GET /delegate.xml HTTP/", 0), 0u) << fetched.requests[0];
}

// A catalog is read only from a regular file: one that is a FIFO, a device, a directory or
// standard input (an open pipe) is not opened, in XML_CATALOG_FILES or named by nextCatalog,
// with or without --network, and a message names it; the run ends at once.
TEST_F(NetworkTest, ACatalogThatIsNoRegularFileIsNotRead) {
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  fs::create_directory("folder");
  write_file("Translation_rules.txt", "string-->string");
  write_file("PrintService.xsd", main_schema("Missing.xsd"));
  const std::string names[] = {"fifo", "/dev/zero", "folder", "/dev/stdin"};
  for (const std::string& name : names) {
    write_file("catalog.xml",
               "<?xml version='1.0'?>\n"
               "<catalog xmlns='urn:oasis:names:tc:entity:xmlns:xml:catalog'>"
               "<nextCatalog catalog='" +
                   name + "'/></catalog>\n");
    for (const std::string& catalogs : {name, std::string("catalog.xml")}) {
      for (const bool network : {false, true}) {
        std::string label = name;
        label.append(" by ").append(catalogs).append(network ? ", --network" : "");
        SCOPED_TRACE(label);
        std::vector<std::string> args;
        if (network) args.emplace_back("--network");
        const Outcome outcome = run(args, {"XML_CATALOG_FILES=" + catalogs});
        ASSERT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err.rfind("xsd2cwmp: " + name + ": not a regular file\n", 0), 0u)
            << outcome.err;
        EXPECT_NE(outcome.out.find("\nerror: could not parse file Missing.xsd"), std::string::npos)
            << outcome.out;
      }
    }
  }
}

TEST_F(NetworkTest, WithTheOptionTheSchemaIsFetched) {
  const std::string url = listener_.url() + "Remote.xsd";
  write_file("PrintService.xsd", main_schema(url));
  write_file("Translation_rules.txt", "string-->string");
  if (!has_http_client()) {
    // The URL is not handed to a parser that cannot fetch it; --help and --check say why.
    const Outcome checked = run({"--network", "--check"});
    ASSERT_TRUE(checked.ended);
    EXPECT_FALSE(listener_.connected());
    EXPECT_NE(checked.out.find("\n 1. " + url + "\nerror: could not parse file " + url + "\n"),
              std::string::npos)
        << checked.out;
    EXPECT_NE(checked.err.find("check: not-loaded: " + url +
                               ", named by PrintService.xsd; it is a URL that this libxml2 "
                               "cannot fetch (it has no client for it): map it to a local copy "
                               "in an XML catalog (XML_CATALOG_FILES)\n"),
              std::string::npos)
        << checked.err;
    EXPECT_NE(checked.err.find("check: network: this libxml2 cannot fetch"), std::string::npos);
    EXPECT_NE(run({"--help"}).out.find("(this libxml2 cannot fetch:"), std::string::npos);
    GTEST_SKIP() << "this libxml2 has no HTTP client: nothing to fetch";
  }
  const Outcome fetched = run({"--network"}, {}, &kRemote);
  ASSERT_TRUE(fetched.ended);
  EXPECT_EQ(fetched.status, 0);
  ASSERT_EQ(fetched.requests.size(), 1u);
  EXPECT_EQ(fetched.requests[0].rfind("GET /Remote.xsd HTTP/", 0), 0u) << fetched.requests[0];
  EXPECT_EQ(fetched.out.find("error"), std::string::npos) << fetched.out;
  EXPECT_EQ(read_file("Translation_element_list.txt"), kLoadedList);
}

// A catalog in the working directory maps the listener's URL to a local copy, which is read
// without the network, as a uri entry, a system entry or a rewrite of the URL's start.
TEST_F(NetworkTest, ACatalogMapsAUrlToALocalCopy) {
  const std::string url = listener_.url() + "schemas/Remote.xsd";
  fs::create_directory("copies");
  write_file("copies/Remote.xsd", kRemote);
  write_file("PrintService.xsd", main_schema(url));
  write_file("Translation_rules.txt", "string-->string");
  // A local name with a colon is no URL: it is read as the file it names.
  write_file("a:b.xsd", kRemote);
  const std::string entries[] = {
      "<uri name='" + url + "' uri='copies/Remote.xsd'/>",
      "<system systemId='" + url + "' uri='copies/Remote.xsd'/>",
      "<rewriteURI uriStartString='" + listener_.url() + "schemas/' rewritePrefix='copies/'/>",
      // A file: URL of this host is the local path it holds.
      "<uri name='" + url + "' uri='file://" + (dir_ / "copies/Remote.xsd").string() + "'/>",
      "<uri name='" + url + "' uri='file://localhost" + (dir_ / "copies/Remote.xsd").string() +
          "'/>",
  };
  for (const std::string& entry : entries) {
    SCOPED_TRACE(entry);
    write_file("catalog.xml",
               "<?xml version='1.0'?>\n"
               "<catalog xmlns='urn:oasis:names:tc:entity:xmlns:xml:catalog'>" +
                   entry + "</catalog>\n");
    fs::remove("Translation_element_list.txt");
    const Outcome mapped = run({}, {"XML_CATALOG_FILES=" + (dir_ / "catalog.xml").string()});
    ASSERT_TRUE(mapped.ended);
    EXPECT_FALSE(listener_.connected());
    EXPECT_EQ(mapped.out.find("error"), std::string::npos) << mapped.out;
    EXPECT_NE(mapped.out.find("\n 1. " + url + "\n"), std::string::npos) << mapped.out;
    EXPECT_EQ(read_file("Translation_element_list.txt"), kLoadedList);
  }

  write_file("PrintService.xsd", main_schema("a:b.xsd"));
  const Outcome local = run({}, {"XML_CATALOG_FILES="});
  ASSERT_TRUE(local.ended);
  EXPECT_EQ(local.out.find("error"), std::string::npos) << local.out;
  EXPECT_EQ(read_file("Translation_element_list.txt"), kLoadedList);
}

}  // namespace
