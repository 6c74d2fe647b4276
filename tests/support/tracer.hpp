// SPDX-License-Identifier: MIT

#pragma once

#include <string>
#include <vector>

// A wrapper that runs the program under strace with `options` (which calls
// to trace, what to inject), logging to `log`; empty where strace is not
// installed. strace watches Linux programs only: the Windows build's tests
// skip its watches and say so.
std::vector<std::string> Strace(const std::vector<std::string>& options, const std::string& log);
