// SPDX-License-Identifier: MIT

#include "support/child_posix.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "support/descriptor_posix.hpp"
#include "support/files.hpp"

namespace {

// Whether the process is one that runs still, not a zombie or gone, by its
// state in /proc/PID/stat, the letter after the command's closing bracket.
bool Runs(const char* pid_name) {
  char path[64] = "/proc/";
  std::size_t at = 6;
  for (const char* digit = pid_name; *digit != '\0' && at + 6 < sizeof path; ++digit) {
    path[at++] = *digit;
  }
  for (const char* rest = "/stat"; *rest != '\0'; ++rest) {
    path[at++] = *rest;
  }
  path[at] = '\0';
  const int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    return false;
  }
  char stat[512];
  const ssize_t got = read(file, stat, sizeof stat);
  close(file);
  char state = 'X';
  for (ssize_t i = 0; i + 2 < got; ++i) {
    if (stat[i] == ')') {
      state = stat[i + 2];
    }
  }
  return state != 'Z' && state != 'X';
}

// Kills every process of the session that `session` leads, until none is
// left: a shell with job control puts each job in a process group of its
// own, which killing the leader's group would miss. Only async-signal-safe
// calls: the system's own directory reads, getsid(2) and kill(2).
void KillSession(pid_t session) {
  for (bool killed = true; killed;) {
    killed = false;
    const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) {
      return;
    }
    alignas(dirent64) char entries[4096];
    for (ssize_t got = 0; (got = getdents64(proc, entries, sizeof entries)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
        at += entry->d_reclen;
        pid_t pid = 0;
        for (const char* digit = entry->d_name; *digit != '\0'; ++digit) {
          pid = *digit >= '0' && *digit <= '9' ? pid * 10 + (*digit - '0') : -1;
          if (pid < 0) {
            break;
          }
        }
        if (pid > 0 && getsid(pid) == session && Runs(entry->d_name) && kill(pid, SIGKILL) == 0) {
          killed = true;
        }
      }
    }
    close(proc);
  }
}

// The holder of a child's process group, forked: it waits until no one
// holds the other end of its pipe, then kills `group`, the child's own
// group, or its own where `group` is 0, itself with it. A child that
// leads a session of its own has the whole session killed. Only
// async-signal-safe calls after fork.
[[noreturn]] void HoldGroup(int switch_end, pid_t group) {
  // It keeps nothing else of the test program's open: a copy of a pipe's
  // writing end or of a terminal's controlling side would keep a child's
  // input from ending.
  if (switch_end > 0) {
    close_range(0, static_cast<unsigned>(switch_end) - 1, 0);
  }
  close_range(static_cast<unsigned>(switch_end) + 1, ~0U, 0);
  char byte = 0;
  while (read(switch_end, &byte, 1) != 0 && errno == EINTR) {
  }
  if (group != 0) {
    kill(-group, SIGKILL);
    KillSession(group);
  } else {
    kill(0, SIGKILL);
  }
  _exit(0);
}

// Forks the holder of `group` (0: the holder's own, which the child joins),
// in a process group of its own, so that no key typed on the test's own
// terminal ends it.
pid_t StartHolder(int switch_end, pid_t group) {
  const pid_t holder = Checked(fork(), "fork");
  if (holder == 0) {
    setpgid(0, 0);
    HoldGroup(switch_end, group);
  }
  // Also made here, so that the group is there before the child joins it.
  setpgid(holder, holder);
  return holder;
}

// Between fork and exec: only async-signal-safe calls. The child joins
// `group`, or starts a session of its own.
[[noreturn]] void ExecChild(const ChildStart& start, pid_t group, char* const* argv) {
  if (start.new_session ? setsid() < 0 : setpgid(0, group) < 0) {
    _exit(126);
  }
  if (start.controlling_terminal && ioctl(start.input, TIOCSCTTY, 0) < 0) {
    _exit(126);
  }
  const int sources[] = {start.input, start.output, start.error};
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
  signal(SIGINT, start.interrupts_ignored ? SIG_IGN : SIG_DFL);
  signal(SIGQUIT, start.interrupts_ignored ? SIG_IGN : SIG_DFL);
  if (start.file_size_limit != 0) {
    const rlimit limit{start.file_size_limit, start.file_size_limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      _exit(126);
    }
  }
  execvp(argv[0], argv);
  _exit(127);
}

}  // namespace

pid_t StartChild(const ChildStart& start, ChildGroup& group) {
  // Built before fork: the child may not allocate.
  std::vector<std::string> command = start.wrapper;
  command.push_back(start.program.empty() ? ARRAY_REPORT_PROGRAM : start.program);
  command.insert(command.end(), start.arguments.begin(), start.arguments.end());
  std::vector<char*> argv;
  for (auto& argument : command) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);

  int switch_ends[2];
  Checked(pipe2(switch_ends, O_CLOEXEC), "pipe2");
  const Descriptor switch_end(switch_ends[0]);
  group.switch_.Reset(switch_ends[1]);
  // A child in a session of its own cannot join another's group: its
  // holder, started after it, kills its own.
  if (!start.new_session) {
    group.holder_ = StartHolder(switch_end.Get(), 0);
  }
  const pid_t child = Checked(fork(), "fork");
  if (child == 0) {
    ExecChild(start, group.holder_, argv.data());
  }
  if (start.new_session) {
    group.holder_ = StartHolder(switch_end.Get(), child);
  } else {
    // Also made here, so that the child is in the group before it can be
    // killed with it; fails where the child has made it and gone on to exec.
    setpgid(child, group.holder_);
  }
  return child;
}

void ChildGroup::End() {
  switch_.Reset();
  if (holder_ > 0) {
    while (waitpid(holder_, nullptr, 0) < 0 && errno == EINTR) {
    }
    holder_ = -1;
  }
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
