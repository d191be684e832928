// Output files written as a plain open-for-writing would leave them, yet never half-written
// where that can be avoided; and the signal handling that goes with it.
#pragma once

#include <signal.h>

#include <string>
#include <string_view>

/// How writing an output file went.
enum class Output_result {
  kWritten,     // the file holds `bytes` and nothing else
  kNotCreated,  // the file could not be created or opened; it is as it was
  kNotWritten,  // opening worked, writing failed
};

/// Makes `bytes` the whole content of the file `name`, following symbolic links and writing into
/// FIFOs and devices. A regular file is replaced by a complete temporary copy beside it where the
/// rename keeps its mode, owner, group, links and extended attributes; otherwise it is
/// rewritten in place, with space reserved first and SIGINT, SIGTERM and SIGHUP blocked.
Output_result Write_output_file(const std::string& name, std::string_view bytes);

/// Installs handlers for SIGINT, SIGTERM and SIGHUP that remove the temporary file being written,
/// if any, and then end the process by the same signal. A signal that is ignored stays ignored.
void Remove_temporary_files_on_signals();

/// SIGINT, SIGTERM and SIGHUP: the signals that a thread writing output files must be the one
/// to receive.
sigset_t Termination_signals();
