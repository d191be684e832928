#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/os.h"

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool Descriptor::close() {
  if (fd_ < 0) return true;
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  return closed;
}

Descriptor open_regular_file(const char* name, bool* opened, int* error) {
  // O_NONBLOCK: opening a FIFO that has no writer would otherwise wait for one.
  Descriptor fd(::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  const int open_error = errno;
  if (opened != nullptr) *opened = static_cast<bool>(fd);
  if (error != nullptr) *error = 0;
  struct stat info;
  if (!fd) {
    if (error != nullptr) *error = open_error;
    return Descriptor();
  }
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    if (error != nullptr) *error = kNotRegularFile;
    return Descriptor();
  }
  // Reads of a regular file never block; clearing the flag keeps them plain all the same.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags != -1) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}
