// SPDX-License-Identifier: MIT

#include "support/stdout_capture.hpp"

#include <filesystem>
#include <stdexcept>
#include <string>

#include "console/console.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32

// Swaps standard output for a temporary file and keeps the former target in saved_ for the way
// back. Peek and Finish both read that file through ReadWhole, Peek while the swap still holds.
// Finish and the destructor share Restore, which acts once, and the file itself stays open until
// the destructor closes it.
HANDLE AsHandle(void* handle) { return static_cast<HANDLE>(handle); }

// A file that disappears when its handle is closed.
HANDLE OpenTemporaryFile() {
  // Tells apart the captures of one process, as the process id tells apart processes; CREATE_NEW
  // fails on a name that exists.
  static int counter = 0;
  const auto path = std::filesystem::temp_directory_path() /
                    ("array-report-capture-" + std::to_string(GetCurrentProcessId()) + "-" +
                     std::to_string(++counter));
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot create a capture file");
  }
  return file;
}

std::string ReadWhole(HANDLE file) {
  LARGE_INTEGER start{};
  LARGE_INTEGER end{};
  // Moving zero bytes from the end yields the size in `end`; the second move is needed because
  // ReadFile starts at the current position.
  if (SetFilePointerEx(file, start, &end, FILE_END) == FALSE ||
      SetFilePointerEx(file, start, nullptr, FILE_BEGIN) == FALSE) {
    throw std::runtime_error("cannot rewind the capture file");
  }
  std::string bytes(static_cast<std::size_t>(end.QuadPart), '\0');
  DWORD count = 0;
  if (!bytes.empty() &&
      (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr) == FALSE ||
       count != bytes.size())) {
    throw std::runtime_error("cannot read the capture file");
  }
  // Writes go on at the end.
  SetFilePointerEx(file, start, nullptr, FILE_END);
  return bytes;
}

#else

// A file that disappears when its descriptor is closed.
int OpenTemporaryFile() {
  std::string path = std::filesystem::temp_directory_path() / "array-report-capture-XXXXXX";
  const int descriptor = mkstemp(path.data());
  if (descriptor < 0) {
    throw std::runtime_error("cannot create a capture file");
  }
  // The open descriptor keeps the data alive without a name.
  unlink(path.c_str());
  return descriptor;
}

std::string ReadWhole(int descriptor) {
  std::string bytes;
  char chunk[4096];
  for (off_t offset = 0;;) {
    // pread leaves the file position alone. Descriptor 1 shares it after dup2, so a Peek halfway
    // does not move where the next write lands. 5000 bytes come as 4096, 904, then 0, which ends
    // the loop.
    const ssize_t count = pread(descriptor, chunk, sizeof chunk, offset);
    if (count < 0) {
      throw std::runtime_error("cannot read the capture file");
    }
    if (count == 0) {
      return bytes;
    }
    bytes.append(chunk, static_cast<std::size_t>(count));
    offset += count;
  }
}

#endif

}  // namespace

StdoutCapture::StdoutCapture() {
  FlushOutput();  // what an earlier test left goes where it was meant to
  capture_ = OpenTemporaryFile();
#ifdef _WIN32
  saved_ = GetStdHandle(STD_OUTPUT_HANDLE);
  if (SetStdHandle(STD_OUTPUT_HANDLE, AsHandle(capture_)) == FALSE) {
    CloseHandle(AsHandle(capture_));
    throw std::runtime_error("cannot redirect standard output");
  }
#else
  saved_ = dup(1);
  if (saved_ < 0 || dup2(capture_, 1) < 0) {
    close(capture_);
    throw std::runtime_error("cannot redirect standard output");
  }
#endif
}

StdoutCapture::~StdoutCapture() {
  Restore();
#ifdef _WIN32
  CloseHandle(AsHandle(capture_));
#else
  close(capture_);
#endif
}

std::string StdoutCapture::Peek() const { return ReadWhole(capture_); }

std::string StdoutCapture::Finish() {
  // Restoring first flushes the last output into the file, so the read below includes it.
  Restore();
  return ReadWhole(capture_);
}

void StdoutCapture::Restore() {
  if (restored_) {
    return;
  }
  // Without this, the destructor after Finish would restore from a descriptor already closed.
  restored_ = true;
  FlushOutput();  // into the capture: what was written while it lasted
#ifdef _WIN32
  SetStdHandle(STD_OUTPUT_HANDLE, AsHandle(saved_));
#else
  dup2(saved_, 1);
  close(saved_);
#endif
}
