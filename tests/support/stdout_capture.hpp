// SPDX-License-Identifier: MIT

#pragma once

#include <string>

// Sends the process's standard output (file descriptor 1 and stdout) into a
// temporary file until Finish, which restores it and returns what was written.
// Bytes still in stdout's buffer at Finish are flushed into the capture.
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // What has reached the file so far, without flushing stdout first.
  [[nodiscard]] std::string Peek() const;

  std::string Finish();

 private:
  void Restore();

  int saved_descriptor_ = -1;
  int capture_descriptor_ = -1;
};
