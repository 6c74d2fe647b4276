// SPDX-License-Identifier: MIT

#pragma once

#include <string>
#include <vector>

#include "support/process_runner.hpp"

// A wrapper that runs the program under strace with `options` (which calls
// to trace, what to inject), logging to `log`; empty where strace is not
// installed. strace watches Linux programs only: the Windows build's tests
// skip its watches and say so.
std::vector<std::string> Strace(const std::vector<std::string>& options, const std::string& log);

// A wrapper that runs the program under strace with `injected`
// (`SYSCALL[,SYSCALL]:...`) failing those calls, tracing only them into
// `log`; empty where strace is not installed.
std::vector<std::string> StraceInjecting(const std::string& injected, const std::string& log);

// Runs the request under strace with `injected` (`SYSCALL[,SYSCALL]:...`)
// failing those calls, as a seccomp filter or an old kernel answers, where
// strace is installed; false, with the reason in `skip`, where the run cannot
// be made so.
bool InjectInto(RunRequest& request, const std::string& injected, const std::string& log,
                std::string& skip);
