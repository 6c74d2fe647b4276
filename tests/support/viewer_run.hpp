// SPDX-License-Identifier: MIT

#pragma once

#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process_runner.hpp"
#include "support/session.hpp"

// What the rows that run view-cp866 as a process share: the viewer's own
// rows and its signal rows.

// The viewer in a UTF-8 locale running `script` under /bin/sh, on the
// session's pseudo-terminal.
inline SessionOptions ViewerRunning(const std::string& script) {
  SessionOptions options;
  options.wrapper = {"env", "LC_ALL=C.UTF-8", ARRAY_REPORT_VIEWER};
  options.program = "/bin/sh";
  options.arguments = {"-c", script};
  return options;
}

inline std::function<bool(const std::string&)> Shows(const std::string& text) {
  return [text](const std::string& screen) { return screen.find(text) != std::string::npos; };
}

// The process id that a script printed as "pid N", as it shows on the screen.
inline pid_t PrintedPid(const std::string& screen, const std::string& label = "pid ") {
  const std::size_t at = screen.find(label);
  if (at == std::string::npos) {
    return -1;
  }
  return static_cast<pid_t>(std::stol(screen.substr(at + label.size())));
}

// The fields of /proc/PID/stat after the command's name; empty once the
// process is gone.
inline std::vector<std::string> ProcessState(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(file, line);
  std::vector<std::string> fields;
  const std::size_t name_end = line.rfind(')');
  if (name_end == std::string::npos) {
    return fields;
  }
  std::istringstream words(line.substr(name_end + 2));
  for (std::string word; words >> word;) {
    fields.push_back(word);
  }
  return fields;
}

// Whether the process has ended (gone, or a zombie that nobody reaps yet)
// within `limit`.
inline bool EndedWithin(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const std::vector<std::string> fields = ProcessState(pid);
    if (fields.empty() || fields[0] == "Z" || fields[0] == "X") {
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The viewer run with `arguments` in a UTF-8 locale (and `path` as PATH if
// not empty), its output on a terminal or in a file: what it wrote there and
// how it ended. Every program it runs here writes one line.
inline RunResult RunViewer(Channel output, const std::vector<std::string>& arguments,
                           bool interrupts_ignored = false, const std::string& path = "") {
  SessionOptions options;
  options.output = output;
  options.interrupts_ignored = interrupts_ignored;
  options.wrapper = {"env", "LC_ALL=C.UTF-8"};
  if (!path.empty()) {
    options.wrapper.push_back("PATH=" + path);
  }
  options.program = ARRAY_REPORT_VIEWER;
  options.arguments = arguments;
  Session session(options);
  session.ReadOutputUntil(
      [](const std::string& out) { return out.find('\n') != std::string::npos; },
      std::chrono::seconds(20));
  return session.Wait();
}
