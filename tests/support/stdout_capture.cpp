// SPDX-License-Identifier: MIT

#include "support/stdout_capture.hpp"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#define CAPTURE_DUP _dup
#define CAPTURE_DUP2 _dup2
#define CAPTURE_CLOSE _close
#define CAPTURE_FILENO _fileno
#define CAPTURE_LSEEK _lseek
#define CAPTURE_READ _read
#else
#include <stdlib.h>
#include <unistd.h>
#define CAPTURE_DUP dup
#define CAPTURE_DUP2 dup2
#define CAPTURE_CLOSE close
#define CAPTURE_FILENO fileno
#define CAPTURE_LSEEK lseek
#define CAPTURE_READ read
#endif

namespace {

// A binary file that disappears when its descriptor is closed.
int OpenTemporaryFile() {
#ifdef _WIN32
  static int counter = 0;
  const auto path = std::filesystem::temp_directory_path() /
                    ("array-report-capture-" + std::to_string(GetCurrentProcessId()) + "-" +
                     std::to_string(++counter));
  const int descriptor = _wopen(
      path.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY, _S_IREAD | _S_IWRITE);
#else
  std::string path = std::filesystem::temp_directory_path() / "array-report-capture-XXXXXX";
  const int descriptor = mkstemp(path.data());
  if (descriptor >= 0) {
    unlink(path.c_str());
  }
#endif
  if (descriptor < 0) {
    throw std::runtime_error("cannot create a capture file");
  }
  return descriptor;
}

std::string ReadWhole(int descriptor) {
  std::string bytes;
  if (CAPTURE_LSEEK(descriptor, 0, SEEK_SET) != 0) {
    throw std::runtime_error("cannot rewind the capture file");
  }
  char chunk[4096];
  for (;;) {
    const auto count = CAPTURE_READ(descriptor, chunk, sizeof chunk);
    if (count < 0) {
      throw std::runtime_error("cannot read the capture file");
    }
    if (count == 0) {
      return bytes;
    }
    bytes.append(chunk, static_cast<std::size_t>(count));
  }
}

}  // namespace

StdoutCapture::StdoutCapture() {
  std::fflush(stdout);
  capture_descriptor_ = OpenTemporaryFile();
  saved_descriptor_ = CAPTURE_DUP(1);
  if (saved_descriptor_ < 0 || CAPTURE_DUP2(capture_descriptor_, 1) == -1) {
    throw std::runtime_error("cannot redirect standard output");
  }
}

StdoutCapture::~StdoutCapture() {
  if (saved_descriptor_ >= 0) {
    Restore();
  }
  if (capture_descriptor_ >= 0) {
    CAPTURE_CLOSE(capture_descriptor_);
  }
}

std::string StdoutCapture::Peek() const { return ReadWhole(capture_descriptor_); }

std::string StdoutCapture::Finish() {
  std::fflush(stdout);
  Restore();
  return ReadWhole(capture_descriptor_);
}

void StdoutCapture::Restore() {
  std::fflush(stdout);
  std::clearerr(stdout);
  CAPTURE_DUP2(saved_descriptor_, 1);
  CAPTURE_CLOSE(saved_descriptor_);
  saved_descriptor_ = -1;
}
