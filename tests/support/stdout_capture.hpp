// SPDX-License-Identifier: MIT

#pragma once

#include <string>

// Sends what the console layer writes to standard output (file descriptor 1,
// or Windows' standard output handle) into a temporary file until Finish,
// which restores it and returns what was written. The console's own buffer is
// emptied on the way in and on the way out, so that a capture holds exactly
// what was written while it lasted, even after a test that failed halfway.
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // What has reached the file so far, without emptying the console's buffer.
  [[nodiscard]] std::string Peek() const;

  std::string Finish();

 private:
  void Restore();

#ifdef _WIN32
  void* saved_ = nullptr;    // HANDLE
  void* capture_ = nullptr;  // HANDLE
#else
  int saved_ = -1;
  int capture_ = -1;
#endif
  bool restored_ = false;
};
