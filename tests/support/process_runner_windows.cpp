// SPDX-License-Identifier: MIT

#include <windows.h>
// psapi.h needs the types of windows.h first.
#include <psapi.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/fed_input.hpp"
#include "support/files.hpp"
#include "support/process_runner.hpp"

namespace {

constexpr DWORD TimeoutMilliseconds = 60'000;

[[noreturn]] void ThrowLastError(const char* what) {
  throw std::runtime_error(std::string(what) + " failed with Windows error " +
                           std::to_string(GetLastError()));
}

class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
  ~Handle() { Reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  [[nodiscard]] HANDLE Get() const { return handle_; }
  void Reset(HANDLE handle = nullptr) {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(handle_);
    }
    handle_ = handle;
  }

 private:
  HANDLE handle_;
};

SECURITY_ATTRIBUTES Inheritable() { return {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE}; }

HANDLE OpenFile(const std::filesystem::path& path, DWORD access, DWORD disposition,
                DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  SECURITY_ATTRIBUTES inherit = Inheritable();
  HANDLE handle =
      CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  &inherit, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    ThrowLastError("CreateFileW");
  }
  return handle;
}

// Returns the read end, inheritable; the write end stays with the caller only.
HANDLE MakePipe(Handle& write_end) {
  SECURITY_ATTRIBUTES inherit = Inheritable();
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (CreatePipe(&read, &write, &inherit, 0) == FALSE) {
    ThrowLastError("CreatePipe");
  }
  SetHandleInformation(write, HANDLE_FLAG_INHERIT, 0);
  write_end.Reset(write);
  return read;
}

// A named pipe in message mode: returns the client's end, inheritable, for
// reading; the server's end, for writing messages, stays with the caller.
HANDLE MakeMessagePipe(Handle& server) {
  static int counter = 0;
  const std::wstring name = L"\\\\.\\pipe\\array-report-test-" +
                            std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(++counter);
  server.Reset(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND,
                                PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 65536,
                                65536, 0, nullptr));
  if (server.Get() == INVALID_HANDLE_VALUE) {
    ThrowLastError("CreateNamedPipeW");
  }
  SECURITY_ATTRIBUTES inherit = Inheritable();
  HANDLE client = CreateFileW(name.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0, &inherit,
                              OPEN_EXISTING, 0, nullptr);
  if (client == INVALID_HANDLE_VALUE) {
    ThrowLastError("CreateFileW on the pipe");
  }
  DWORD mode = PIPE_READMODE_MESSAGE;
  if (SetNamedPipeHandleState(client, &mode, nullptr, nullptr) == FALSE) {
    ThrowLastError("SetNamedPipeHandleState");
  }
  return client;
}

void WriteAll(HANDLE handle, const char* bytes, std::size_t count) {
  while (count > 0) {
    DWORD written = 0;
    if (WriteFile(handle, bytes, static_cast<DWORD>(count), &written, nullptr) == FALSE) {
      return;  // the comparison of what is left will show it
    }
    bytes += written;
    count -= written;
  }
}

using Input = FedInput<Handle>;

void OpenInput(const RunRequest& request, const TemporaryDirectory& directory, Input& input) {
  switch (request.input) {
    case ChildInput::File: {
      const auto path = directory.File("stdin");
      WriteFileOf(path, request.input_filler, request.input_text);
      input.child.Reset(OpenFile(path, GENERIC_READ, OPEN_EXISTING));
      return;
    }
    case ChildInput::Pipe: {
      auto write_end = std::make_shared<Handle>();
      input.child.Reset(MakePipe(*write_end));
      input.feeder = std::thread([write_end, &request] {
        std::this_thread::sleep_for(request.input_delay);
        FeedInPieces(request.input_filler, request.input_text,
                     [&write_end](const char* bytes, std::size_t count) {
                       WriteAll(write_end->Get(), bytes, count);
                     });
        write_end->Reset();
      });
      return;
    }
    case ChildInput::MessagePipe: {
      auto server = std::make_shared<Handle>();
      input.child.Reset(MakeMessagePipe(*server));
      input.feeder = std::thread([server, &request] {
        std::this_thread::sleep_for(request.input_delay);
        for (const std::string& message : request.input_packets) {
          DWORD written = 0;
          WriteFile(server->Get(), message.data(), static_cast<DWORD>(message.size()), &written,
                    nullptr);
        }
        FlushFileBuffers(server->Get());  // until the reader has taken every message
        server->Reset();
      });
      return;
    }
    case ChildInput::OpenPipe:
      input.child.Reset(MakePipe(input.writer));
      // Small texts only: they must fit in the pipe without a reader.
      WriteAll(input.writer.Get(), request.input_text.data(), request.input_text.size());
      return;
    case ChildInput::Directory:
      input.child.Reset(
          OpenFile(directory.Path(), GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
      return;
    case ChildInput::Null:
      input.child.Reset(OpenFile("NUL", GENERIC_READ, OPEN_EXISTING));
      return;
    case ChildInput::Fifo:
    case ChildInput::Socket:
    case ChildInput::PacketSocket:
    case ChildInput::PacketPipe:
    case ChildInput::Closed:
      return;
  }
}

std::string ReadToEnd(HANDLE handle) {
  std::string bytes;
  char chunk[65536];
  DWORD count = 0;
  while (ReadFile(handle, chunk, sizeof chunk, &count, nullptr) != FALSE && count > 0) {
    bytes.append(chunk, count);
  }
  return bytes;
}

HANDLE OpenOutput(const RunRequest& request, const TemporaryDirectory& directory) {
  switch (request.output) {
    case OutputKind::File:
      return OpenFile(directory.File("stdout"), GENERIC_WRITE, CREATE_ALWAYS);
    case OutputKind::ClosedPipe: {
      Handle write;
      Handle read(MakePipe(write));
      // The child gets the write end; nobody will ever read.
      HANDLE inheritable = nullptr;
      if (DuplicateHandle(GetCurrentProcess(), write.Get(), GetCurrentProcess(), &inheritable, 0,
                          TRUE, DUPLICATE_SAME_ACCESS) == FALSE) {
        ThrowLastError("DuplicateHandle");
      }
      return inheritable;
    }
    case OutputKind::DevFull:
    case OutputKind::Closed:
      return nullptr;
  }
  return nullptr;
}

std::wstring QuotedCommandLine(const std::wstring& program,
                               const std::vector<std::string>& arguments) {
  std::wstring line = L"\"" + program + L"\"";
  for (const auto& argument : arguments) {
    // The tests pass no quotes or backslashes, so plain quoting suffices.
    line += L" \"" + std::filesystem::path(argument).wstring() + L"\"";
  }
  return line;
}

}  // namespace

namespace {

// The build hands over Unix paths; under Wine, drive Z: is the Unix root.
std::filesystem::path WindowsPath(std::string path) {
  if (!path.empty() && path.front() == '/') {
    path = "Z:" + path;
  }
  for (char& c : path) {
    if (c == '/') {
      c = '\\';
    }
  }
  return path;
}

}  // namespace

std::filesystem::path ProgramPath() { return WindowsPath(ARRAY_REPORT_PROGRAM); }

std::string UnsupportedReason(const RunRequest& request) {
  if (request.input == ChildInput::Fifo || request.input == ChildInput::Socket ||
      request.input == ChildInput::PacketSocket || request.input == ChildInput::PacketPipe) {
    return "a Windows program's standard input is a file, a pipe or a console";
  }
  if (request.output == OutputKind::DevFull) {
    return "Windows has no device on which every write fails for lack of space";
  }
  if (!request.wrapper.empty() || request.without_terminal) {
    return "the tests run only the program itself on Windows";
  }
  if (request.nonblocking_input) {
    return "Windows pipes and files have no non-blocking mode";
  }
  if (request.file_size_limit != 0) {
    return "Windows has no per-process file size limit";
  }
  return {};
}

RunResult RunProgram(const RunRequest& request) {
  const TemporaryDirectory directory;
  Input input;
  OpenInput(request, directory, input);
  const Handle output(OpenOutput(request, directory));
  const Handle error(OpenFile(directory.File("stderr"), GENERIC_WRITE, CREATE_ALWAYS));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.child.Get();
  startup.hStdOutput = output.Get();
  startup.hStdError = error.Get();

  const std::filesystem::path program =
      request.program.empty() ? ProgramPath() : WindowsPath(request.program);
  std::wstring command_line = QuotedCommandLine(program.wstring(), request.arguments);
  PROCESS_INFORMATION process{};
  if (CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                     &startup, &process) == FALSE) {
    ThrowLastError("CreateProcessW");
  }
  const Handle process_handle(process.hProcess);
  const Handle thread_handle(process.hThread);

  RunResult result;
  if (WaitForSingleObject(process.hProcess, TimeoutMilliseconds) == WAIT_TIMEOUT) {
    result.timed_out = true;
    TerminateProcess(process.hProcess, 255);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  DWORD exit_code = 0;
  GetExitCodeProcess(process.hProcess, &exit_code);
  result.exited = true;
  result.exit_status = static_cast<int>(exit_code);
  PROCESS_MEMORY_COUNTERS counters{};
  if (GetProcessMemoryInfo(process.hProcess, &counters, sizeof counters) != FALSE) {
    result.max_resident_kib = static_cast<long>(counters.PeakWorkingSetSize / 1024);
  }
  if (request.output == OutputKind::File) {
    result.out = ReadWholeFile(directory.File("stdout"));
  }
  result.err = ReadWholeFile(directory.File("stderr"));
  if (request.input == ChildInput::File || request.input == ChildInput::Pipe ||
      request.input == ChildInput::MessagePipe) {
    result.input_left = ReadToEnd(input.child.Get());
  }
  return result;
}
