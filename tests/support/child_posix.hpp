// SPDX-License-Identifier: MIT

#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/descriptor_posix.hpp"
#include "support/process_runner.hpp"

// How the test support starts the program as a child process on POSIX, for
// the process runner and the driven session alike.
struct ChildStart {
  // Run as `wrapper... program arguments...`; an empty program is the built
  // array-report. A wrapper or program without a slash is looked up on PATH.
  std::vector<std::string> wrapper;
  std::string program;
  std::vector<std::string> arguments;
  // The descriptors that become its standard input, output and error; -1
  // leaves that one closed.
  int input = -1;
  int output = -1;
  int error = -1;
  // In a session of its own, without a controlling terminal, or with its
  // input, a terminal, as that.
  bool new_session = false;
  bool controlling_terminal = false;
  // Started with SIGINT and SIGQUIT ignored, as under nohup or a script that
  // ignores them; at their defaults otherwise.
  bool interrupts_ignored = false;
  std::uint64_t file_size_limit = 0;  // bytes; 0 for none
};

// Where a started child and all it starts in turn (a tracer's program, the
// first process of a process namespace, a script's commands) are killed
// together, however a row ends: passed, failed, timed out, or the test
// program itself gone. The child runs in a process group that a process of
// the support's own holds; once End is called, or the test program has gone
// and the system has closed its end of their pipe, the holder kills the
// whole group. A child in a session of its own leads a group of its own,
// which its holder kills instead, with every process of that session (the
// jobs of a shell with job control). A process that starts a session of its own
// (setsid(1)) leaves the group: killing it is its starter's part.
class ChildGroup {
 public:
  ChildGroup() = default;
  ~ChildGroup() { End(); }
  ChildGroup(const ChildGroup&) = delete;
  ChildGroup& operator=(const ChildGroup&) = delete;

  // Kills every process left in the group and returns once the holder has.
  // Where the child leads the group (a session of its own), called before
  // the child is waited for, while its process id, the group's, is no
  // other's.
  void End();

 private:
  friend pid_t StartChild(const ChildStart& start, ChildGroup& group);

  Descriptor switch_;  // the holder's pipe: the group is killed once it closes
  pid_t holder_ = -1;
};

// Starts the child in `group`, which is to hold no other yet.
pid_t StartChild(const ChildStart& start, ChildGroup& group);

// What the child wrote to its standard error, saved in `path`. In a coverage
// build, without what the profile runtime says there where it cannot write
// the child's counts (under a file size limit, or with lseek(2) made to
// fail): those words are not the program's.
std::string ChildErrors(const std::filesystem::path& path);

// Fills in how a child ended from its wait status.
void RecordEnd(int status, RunResult& result);
