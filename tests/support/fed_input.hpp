// SPDX-License-Identifier: MIT

#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

// A child's standard input and whatever feeds it, for a platform's handle
// type: an owning wrapper with Reset().
template <class Handle>
struct FedInput {
  FedInput() = default;
  FedInput(const FedInput&) = delete;
  FedInput& operator=(const FedInput&) = delete;
  ~FedInput() {
    child.Reset();  // a feeder still writing now fails at once
    if (feeder.joinable()) {
      feeder.join();
    }
  }

  Handle child;  // the child's standard input, read afterwards for what is left
  // For OpenPipe, the pipe's writer; for a KeyTerminalReturningAtOnce, the
  // terminal's controlling side: held open until the child has ended.
  Handle writer;
  std::thread feeder;  // writes the input into the other end, then closes it
  // When the feeder began to write the last of the input (its text, or its
  // last packet): taken before the write, since the child may read it and end
  // before a time taken after the write is stored. None yet while it is the
  // epoch.
  std::atomic<std::chrono::steady_clock::time_point> fed{};

  // How long the child ran on after the last of the input began to go in, if
  // it did.
  [[nodiscard]] std::optional<std::chrono::milliseconds> RanAfterInput(
      std::chrono::steady_clock::time_point ended) const {
    const auto written = fed.load();
    if (written == std::chrono::steady_clock::time_point{} || written > ended) {
      return std::nullopt;
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(ended - written);
  }
};
