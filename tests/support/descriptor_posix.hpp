// SPDX-License-Identifier: MIT

#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

// The tests' own POSIX calls: a failure throws, naming the call.

[[noreturn]] inline void ThrowSystemError(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

inline int Checked(int result, const char* what) {
  if (result < 0) {
    ThrowSystemError(what);
  }
  return result;
}

// Sets or clears O_NONBLOCK on the open file description, leaving its other
// flags as they are.
inline void SetBlocking(int descriptor, bool blocking) {
  const int flags = Checked(fcntl(descriptor, F_GETFL), "fcntl F_GETFL");
  Checked(fcntl(descriptor, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK),
          "fcntl F_SETFL");
}

// Owns a file descriptor and closes it when it goes.
class Descriptor {
 public:
  explicit Descriptor(int descriptor = -1) : descriptor_(descriptor) {}
  ~Descriptor() { Reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  [[nodiscard]] int Get() const { return descriptor_; }
  [[nodiscard]] bool IsOpen() const { return descriptor_ >= 0; }
  void Reset(int descriptor = -1) {
    if (descriptor_ >= 0) {
      close(descriptor_);
    }
    descriptor_ = descriptor;
  }
  // Hands the descriptor over to the caller, who closes it.
  [[nodiscard]] int Release() {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
  }

 private:
  int descriptor_;
};
