// SPDX-License-Identifier: MIT

#pragma once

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

  Handle child;        // the child's standard input, read afterwards for what is left
  Handle writer;       // for OpenPipe: held open until the child has ended
  std::thread feeder;  // writes the input into the other end, then closes it
};
