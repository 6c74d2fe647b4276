#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Runs the built program as a child process with its standard streams set up
// as a test needs, and collects what it wrote and how it ended.

enum class InputKind {
  File,       // a file holding input_text (empty: input at its end)
  OpenPipe,   // a pipe holding input_text whose writer stays open until the child ends
  Closed,     // no standard input at all
  Directory,  // a directory, which cannot be read
};

enum class OutputKind {
  File,        // a file, returned as RunResult::out
  DevFull,     // a device on which every write fails for lack of space
  Closed,      // no standard output at all
  ClosedPipe,  // a pipe whose reader has already gone
};

struct RunRequest {
  InputKind input = InputKind::File;
  std::string input_text;
  // For InputKind::File: this many bytes of 'x' before input_text, written in
  // pieces so that the test itself never holds them.
  std::uint64_t input_filler = 0;
  OutputKind output = OutputKind::File;
  std::vector<std::string> arguments;
  std::uint64_t file_size_limit = 0;  // bytes; 0 for none
};

struct RunResult {
  bool timed_out = false;
  bool exited = false;  // ended through exit, not a signal
  int exit_status = -1;
  int signal = 0;
  std::string out;
  std::string err;
  long max_resident_kib = 0;
};

RunResult RunProgram(const RunRequest& request);

// Whether the platform can set a request up in this form; the reason if not.
std::string UnsupportedReason(const RunRequest& request);
