// SPDX-License-Identifier: MIT

#include "support/child_posix.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "support/descriptor_posix.hpp"
#include "support/files.hpp"

namespace {

// Between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecChild(const ChildStart& start, char* const* argv) {
  // A freshly forked child leads no process group, so setsid can succeed. Status 126 marks a
  // failed setup step, 127 a failed exec.
  if (start.new_session && setsid() < 0) {
    _exit(126);
  }
  const int sources[] = {start.input, start.output, start.error};
  // A copy made by dup2 does not inherit close-on-exec, so it survives execvp while an original
  // opened with O_CLOEXEC goes.
  for (int target = 0; target < 3; ++target) {
    if (sources[target] < 0) {
      close(target);
    } else if (dup2(sources[target], target) < 0) {
      _exit(126);
    }
  }
  // The program must cope with these itself, whatever the test runner ignores;
  // SIGINT and SIGQUIT as the test asks.
  signal(SIGPIPE, SIG_DFL);
  signal(SIGXFSZ, SIG_DFL);
  // An ignored signal stays ignored across exec.
  signal(SIGINT, start.interrupts_ignored ? SIG_IGN : SIG_DFL);
  signal(SIGQUIT, start.interrupts_ignored ? SIG_IGN : SIG_DFL);
  if (start.file_size_limit != 0) {
    // Soft and hard limit alike, so an unprivileged program cannot raise it again.
    const rlimit limit{start.file_size_limit, start.file_size_limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      _exit(126);
    }
  }
  execvp(argv[0], argv);
  _exit(127);
}

}  // namespace

pid_t StartChild(const ChildStart& start) {
  // Built before fork: the child may not allocate.
  std::vector<std::string> command = start.wrapper;
  command.push_back(start.program.empty() ? ARRAY_REPORT_PROGRAM : start.program);
  command.insert(command.end(), start.arguments.begin(), start.arguments.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of `command`, which must not change from here until the
  // exec.
  for (auto& argument : command) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);

  const pid_t child = Checked(fork(), "fork");
  if (child == 0) {
    ExecChild(start, argv.data());
  }
  return child;
}

std::string ChildErrors(const std::filesystem::path& path) {
  std::string errors = ReadWholeFile(path);
#ifdef ARRAY_REPORT_COVERAGE
  // Each pass cuts one message with its newline, or to the end where none follows. The search
  // resumes at the same `start`, where the following text has moved: "a\nLLVM Profile x\nb"
  // becomes "a\nb".
  for (std::size_t start = errors.find("LLVM Profile "); start != std::string::npos;
       start = errors.find("LLVM Profile ", start)) {
    const std::size_t end = errors.find('\n', start);
    errors.erase(start, end == std::string::npos ? std::string::npos : end + 1 - start);
  }
#endif
  return errors;
}

void RecordEnd(int status, RunResult& result) {
  // A child killed by SIGKILL gives exited false, exit_status -1 and signal 9.
  result.exited = WIFEXITED(status);
  result.exit_status = result.exited ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}
