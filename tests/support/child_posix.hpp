// SPDX-License-Identifier: MIT

#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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
  // In a session of its own, without a controlling terminal.
  bool new_session = false;
  // Started with SIGINT and SIGQUIT ignored, as under nohup or a script that
  // ignores them; at their defaults otherwise.
  bool interrupts_ignored = false;
  std::uint64_t file_size_limit = 0;  // bytes; 0 for none
};

pid_t StartChild(const ChildStart& start);

// What the child wrote to its standard error, saved in `path`. In a coverage
// build, without what the profile runtime says there where it cannot write
// the child's counts (under a file size limit, or with lseek(2) made to
// fail): those words are not the program's.
std::string ChildErrors(const std::filesystem::path& path);

// Fills in how a child ended from its wait status.
void RecordEnd(int status, RunResult& result);
