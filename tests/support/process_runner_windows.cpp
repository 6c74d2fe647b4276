// SPDX-License-Identifier: MIT

// winsock2.h first: it includes windows.h, whose types psapi.h needs, and
// keeps it from bringing in the older winsock.h.
#include <winsock2.h>

#include <psapi.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/fed_input.hpp"
#include "support/files.hpp"
#include "support/process_runner.hpp"

namespace {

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

std::wstring NewPipeName() {
  static int counter = 0;
  return L"\\\\.\\pipe\\array-report-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(++counter);
}

struct NamedPipe {
  bool child_reads = true;  // the child's end is its input; else its output
  bool messages = false;    // message mode; else bytes
  bool nowait = false;      // the child's end in non-blocking mode, PIPE_NOWAIT
  DWORD buffer = 65536;
};

// A named pipe whose server end stays with the caller; returns the client's
// end, inheritable, for the child.
HANDLE MakeNamedPipe(Handle& server, const NamedPipe& pipe) {
  const std::wstring name = NewPipeName();
  const DWORD type = pipe.messages ? PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE : PIPE_TYPE_BYTE;
  server.Reset(CreateNamedPipeW(name.c_str(),
                                pipe.child_reads ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND,
                                type | PIPE_WAIT, 1, pipe.buffer, pipe.buffer, 0, nullptr));
  if (server.Get() == INVALID_HANDLE_VALUE) {
    ThrowLastError("CreateNamedPipeW");
  }
  SECURITY_ATTRIBUTES inherit = Inheritable();
  const DWORD access = pipe.child_reads ? GENERIC_READ | FILE_WRITE_ATTRIBUTES : GENERIC_WRITE;
  HANDLE client = CreateFileW(name.c_str(), access, 0, &inherit, OPEN_EXISTING, 0, nullptr);
  if (client == INVALID_HANDLE_VALUE) {
    ThrowLastError("CreateFileW on the pipe");
  }
  DWORD mode = (pipe.messages ? PIPE_READMODE_MESSAGE : PIPE_READMODE_BYTE) |
               (pipe.nowait ? PIPE_NOWAIT : PIPE_WAIT);
  if (SetNamedPipeHandleState(client, &mode, nullptr, nullptr) == FALSE) {
    ThrowLastError("SetNamedPipeHandleState");
  }
  return client;
}

// The server end of a named pipe that no client has opened, inheritable.
HANDLE MakeUnopenedPipe() {
  SECURITY_ATTRIBUTES inherit = Inheritable();
  HANDLE server = CreateNamedPipeW(NewPipeName().c_str(), PIPE_ACCESS_OUTBOUND,
                                   PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, &inherit);
  if (server == INVALID_HANDLE_VALUE) {
    ThrowLastError("CreateNamedPipeW");
  }
  return server;
}

// The server end of a named pipe in no-wait mode with 16-byte buffers,
// inheritable, for the child to write; its client, open for reading, stays
// with the caller.
HANDLE MakeNoWaitServerOutput(Handle& client, bool messages, bool duplex) {
  const std::wstring name = NewPipeName();
  SECURITY_ATTRIBUTES inherit = Inheritable();
  const DWORD type = messages ? PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE : PIPE_TYPE_BYTE;
  HANDLE server = CreateNamedPipeW(name.c_str(), duplex ? PIPE_ACCESS_DUPLEX : PIPE_ACCESS_OUTBOUND,
                                   type | PIPE_NOWAIT, 1, 16, 16, 0, &inherit);
  if (server == INVALID_HANDLE_VALUE) {
    ThrowLastError("CreateNamedPipeW");
  }
  client.Reset(CreateFileW(name.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr));
  if (client.Get() == INVALID_HANDLE_VALUE) {
    ThrowLastError("CreateFileW on the pipe");
  }
  DWORD mode = messages ? PIPE_READMODE_MESSAGE : PIPE_READMODE_BYTE;
  if (SetNamedPipeHandleState(client.Get(), &mode, nullptr, nullptr) == FALSE) {
    ThrowLastError("SetNamedPipeHandleState");
  }
  return server;
}

bool IsNonBlockingPipe(HANDLE handle) {
  DWORD state = 0;
  return GetNamedPipeHandleState(handle, &state, nullptr, nullptr, nullptr, nullptr, 0) != FALSE &&
         (state & PIPE_NOWAIT) != 0;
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

// Writes the input into `writer` as request.input_packets or input_text
// says, each after input_delay, then ends it as `end` does.
void StartFeeder(Input& input, const std::shared_ptr<Handle>& writer, const RunRequest& request,
                 void (*end)(HANDLE)) {
  input.feeder = std::thread([writer, &request, end, &fed = input.fed] {
    const auto write = [&writer](const char* bytes, std::size_t count) {
      WriteAll(writer->Get(), bytes, count);
    };
    if (request.input_packets.empty()) {
      std::this_thread::sleep_for(request.input_delay);
      fed = std::chrono::steady_clock::now();
      FeedInPieces(request.input_filler, request.input_text, write);
    }
    for (const std::string& piece : request.input_packets) {
      std::this_thread::sleep_for(request.input_delay);
      fed = std::chrono::steady_clock::now();
      // One call for each, so that an empty message is sent too.
      DWORD written = 0;
      WriteFile(writer->Get(), piece.data(), static_cast<DWORD>(piece.size()), &written, nullptr);
    }
    if (end != nullptr) {
      end(writer->Get());
    }
    writer->Reset();
  });
}

// Until the reader has taken every message, so that none is lost at the close.
void Flush(HANDLE server) { FlushFileBuffers(server); }

// As Windows documents a server's end of a pipe.
void FlushAndDisconnect(HANDLE server) {
  FlushFileBuffers(server);
  DisconnectNamedPipe(server);
}

// The server end of a named pipe that no client has opened yet, for the
// child to read; a client opens it after input_delay, writes input_text and
// closes it.
void OpenListeningPipe(Input& input, const RunRequest& request) {
  const std::wstring name = NewPipeName();
  SECURITY_ATTRIBUTES inherit = Inheritable();
  input.child.Reset(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                                     1, 65536, 65536, 0, &inherit));
  if (input.child.Get() == INVALID_HANDLE_VALUE) {
    ThrowLastError("CreateNamedPipeW");
  }
  input.feeder = std::thread([name, &request] {
    std::this_thread::sleep_for(request.input_delay);
    const Handle client(
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (client.Get() != INVALID_HANDLE_VALUE) {  // else what is left will show it
      WriteAll(client.Get(), request.input_text.data(), request.input_text.size());
    }
  });
}

void OpenInput(const RunRequest& request, const TemporaryDirectory& directory, Input& input) {
  auto writer = std::make_shared<Handle>();
  switch (request.input) {
    case ChildInput::File: {
      const auto path = directory.File("stdin");
      WriteFileOf(path, request.input_filler, request.input_text);
      input.child.Reset(OpenFile(path, GENERIC_READ, OPEN_EXISTING));
      return;
    }
    case ChildInput::Pipe:
      if (request.nonblocking_input) {
        input.child.Reset(MakeNamedPipe(*writer, {.nowait = true}));
      } else {
        input.child.Reset(MakePipe(*writer));
      }
      StartFeeder(input, writer, request, nullptr);
      return;
    case ChildInput::MessagePipe:
      input.child.Reset(MakeNamedPipe(*writer, {.messages = true}));
      StartFeeder(input, writer, request, Flush);
      return;
    case ChildInput::DisconnectingPipe:
      input.child.Reset(MakeNamedPipe(*writer, {}));
      StartFeeder(input, writer, request, FlushAndDisconnect);
      return;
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
    case ChildInput::ListeningPipe:
      OpenListeningPipe(input, request);
      return;
    case ChildInput::Fifo:
    case ChildInput::Socket:
    case ChildInput::DirectMarkedPipe:
    case ChildInput::TerminalMaster:
    case ChildInput::PacketModeTerminalMaster:
    case ChildInput::KeyTerminalReturningAtOnce:
    case ChildInput::PacketSocket:
    case ChildInput::DatagramSocket:
    case ChildInput::PacketPipe:
    case ChildInput::ErrorPendingDatagramSocket:
    case ChildInput::ShutDatagramSocket:
    case ChildInput::LowWaterSocket:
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

// A socket, closed as a socket is (closesocket, never CloseHandle).
class Socket {
 public:
  explicit Socket(SOCKET socket = INVALID_SOCKET) : socket_(socket) {}
  ~Socket() { Reset(); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  [[nodiscard]] SOCKET Get() const { return socket_; }
  void Reset(SOCKET socket = INVALID_SOCKET) {
    if (socket_ != INVALID_SOCKET) {
      closesocket(socket_);
    }
    socket_ = socket;
  }

 private:
  SOCKET socket_;
};

[[noreturn]] void ThrowSocketError(const char* what) {
  throw std::runtime_error(std::string(what) + " failed with Winsock error " +
                           std::to_string(WSAGetLastError()));
}

// A TCP socket that a program can have as a standard handle: made without
// WSA_FLAG_OVERLAPPED, so that its ReadFile and WriteFile calls complete
// before they return.
SOCKET StreamSocket() {
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) {
    throw std::runtime_error("WSAStartup failed");
  }
  const SOCKET made = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, 0);
  if (made == INVALID_SOCKET) {
    ThrowSocketError("WSASocketW");
  }
  return made;
}

// The child's end of a TCP connection on the loopback, inheritable, whose
// other end is closed before the child starts; kept in `end`.
void MakeSocketWhoseReaderHasGone(Socket& end) {
  const Socket listener(StreamSocket());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto* const name = reinterpret_cast<sockaddr*>(&address);
  int length = sizeof address;
  if (bind(listener.Get(), name, sizeof address) != 0 || listen(listener.Get(), 1) != 0 ||
      getsockname(listener.Get(), name, &length) != 0) {
    ThrowSocketError("listen on the loopback");
  }
  end.Reset(StreamSocket());
  if (connect(end.Get(), name, sizeof address) != 0) {
    ThrowSocketError("connect");
  }
  const Socket reader(accept(listener.Get(), nullptr, nullptr));
  if (reader.Get() == INVALID_SOCKET) {
    ThrowSocketError("accept");
  }
  if (SetHandleInformation(reinterpret_cast<HANDLE>(end.Get()), HANDLE_FLAG_INHERIT,
                           HANDLE_FLAG_INHERIT) == FALSE) {
    ThrowLastError("SetHandleInformation");
  }
}

// Reads the child's output from the other end of its pipe until the child
// has gone: a message at a time, or slowly, a few bytes at a time.
struct OutputReader {
  Handle end;     // the end that it reads
  Socket socket;  // the child's socket, where its output is one
  std::thread thread;
  std::string bytes;
  std::vector<std::size_t> reads;

  void Start(bool slowly, std::chrono::milliseconds delay = {}) {
    thread = std::thread([this, slowly, delay] {
      std::this_thread::sleep_for(delay);
      std::string chunk(slowly ? 16 : 65536, '\0');
      for (;;) {
        DWORD count = 0;
        // A slow reader looks before it reads, so that no read waits in the
        // pipe for the writer's next message: a pending read would take a
        // message that the pipe's buffer could not.
        DWORD waiting = 0;
        while (slowly && waiting == 0) {
          if (PeekNamedPipe(end.Get(), nullptr, 0, nullptr, &waiting, nullptr) == FALSE) {
            return;  // the child has gone
          }
          if (waiting == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        }
        // A message longer than the chunk comes in parts (ERROR_MORE_DATA).
        if (ReadFile(end.Get(), chunk.data(), static_cast<DWORD>(chunk.size()), &count, nullptr) ==
                FALSE &&
            GetLastError() != ERROR_MORE_DATA) {
          return;  // the child has gone: ERROR_BROKEN_PIPE
        }
        bytes.append(chunk.data(), count);
        reads.push_back(count);
        if (slowly) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
      }
    });
  }
  ~OutputReader() {
    end.Reset();
    if (thread.joinable()) {
      thread.join();
    }
  }
};

HANDLE OpenOutput(const RunRequest& request, const TemporaryDirectory& directory,
                  OutputReader& reader) {
  switch (request.output) {
    case OutputKind::File:
      return OpenFile(directory.File("stdout"), GENERIC_WRITE, CREATE_ALWAYS);
    case OutputKind::ReadOnlyFile:
      return OpenFile(directory.File("stdout"), GENERIC_READ, CREATE_ALWAYS);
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
    case OutputKind::MessagePipe: {
      HANDLE client = MakeNamedPipe(reader.end, {.child_reads = false, .messages = true});
      reader.Start(false);
      return client;
    }
    case OutputKind::NonBlockingPipe: {
      HANDLE client =
          MakeNamedPipe(reader.end, {.child_reads = false, .nowait = true, .buffer = 16});
      reader.Start(true, request.output_delay);
      return client;
    }
    case OutputKind::NonBlockingMessagePipe: {
      HANDLE client = MakeNamedPipe(
          reader.end, {.child_reads = false, .messages = true, .nowait = true, .buffer = 16});
      reader.Start(true);
      return client;
    }
    case OutputKind::NoWaitServerPipe:
    case OutputKind::NoWaitServerMessagePipe:
    case OutputKind::NoWaitOutboundServerPipe:
    case OutputKind::NoWaitOutboundServerMessagePipe: {
      const bool messages = request.output == OutputKind::NoWaitServerMessagePipe ||
                            request.output == OutputKind::NoWaitOutboundServerMessagePipe;
      const bool duplex = request.output == OutputKind::NoWaitServerPipe ||
                          request.output == OutputKind::NoWaitServerMessagePipe;
      HANDLE server = MakeNoWaitServerOutput(reader.end, messages, duplex);
      reader.Start(true);
      return server;
    }
    case OutputKind::DisconnectedPipe: {
      HANDLE client = MakeNamedPipe(reader.end, {.child_reads = false});
      DisconnectNamedPipe(reader.end.Get());
      return client;
    }
    case OutputKind::UnopenedPipe:
      return MakeUnopenedPipe();
    case OutputKind::SocketReaderGone:
      MakeSocketWhoseReaderHasGone(reader.socket);
      return nullptr;
    case OutputKind::DevFull:
    case OutputKind::Closed:
      return nullptr;
  }
  return nullptr;
}

// The processor time a process has used so far, in user and kernel mode.
std::chrono::microseconds ProcessorTime(HANDLE process) {
  FILETIME created{};
  FILETIME ended{};
  FILETIME kernel{};
  FILETIME user{};
  if (GetProcessTimes(process, &created, &ended, &kernel, &user) == FALSE) {
    ThrowLastError("GetProcessTimes");
  }
  // In units of 100 ns.
  const auto ticks = [](const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32U) | time.dwLowDateTime;
  };
  return std::chrono::microseconds((ticks(kernel) + ticks(user)) / 10);
}

// The most memory a process has held so far, in KiB; 0 where the system
// does not say.
long PeakMemoryKib(HANDLE process) {
  PROCESS_MEMORY_COUNTERS counters{};
  if (GetProcessMemoryInfo(process, &counters, sizeof counters) == FALSE) {
    return 0;
  }
  return static_cast<long>(counters.PeakWorkingSetSize / 1024);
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
      request.input == ChildInput::LowWaterSocket ||
      request.input == ChildInput::DirectMarkedPipe ||
      request.input == ChildInput::TerminalMaster ||
      request.input == ChildInput::KeyTerminalReturningAtOnce ||
      request.input == ChildInput::PacketSocket || request.input == ChildInput::DatagramSocket ||
      request.input == ChildInput::PacketPipe ||
      request.input == ChildInput::PacketModeTerminalMaster ||
      request.input == ChildInput::ErrorPendingDatagramSocket ||
      request.input == ChildInput::ShutDatagramSocket) {
    return "a Windows program's standard input is a file, a pipe or a console";
  }
  if (request.output == OutputKind::DevFull) {
    return "Windows has no device on which every write fails for lack of space";
  }
  if (!request.wrapper.empty() || request.without_terminal) {
    return "the tests run only the program itself on Windows";
  }
  if (request.nonblocking_input && request.input != ChildInput::Pipe) {
    return "of Windows' inputs, only pipes have a non-blocking mode";
  }
  if (request.file_size_limit != 0) {
    return "Windows has no per-process file size limit";
  }
  return {};
}

// Wine's own library adds a call that Windows lacks.
bool RunsUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

RunResult RunProgram(const RunRequest& request) {
  const TemporaryDirectory directory;
  Input input;
  OpenInput(request, directory, input);
  OutputReader reader;
  Handle output(OpenOutput(request, directory, reader));
  const Handle error(OpenFile(directory.File("stderr"), GENERIC_WRITE, CREATE_ALWAYS));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.child.Get();
  startup.hStdOutput = reader.socket.Get() != INVALID_SOCKET
                           ? reinterpret_cast<HANDLE>(reader.socket.Get())
                           : output.Get();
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
  // Sampled while the child runs as well: under Wine a process that has
  // ended reports only part of its processor time, and no memory at all.
  // Often at first, so that a run of a few tens of milliseconds is sampled
  // too, then every 50 ms.
  std::chrono::microseconds processor_time{0};
  long peak_kib = 0;
  DWORD interval = 1;
  const auto deadline = std::chrono::steady_clock::now() + request.time_limit;
  while (WaitForSingleObject(process.hProcess, interval) == WAIT_TIMEOUT) {
    interval = std::min<DWORD>(2 * interval, 50);
    processor_time = std::max(processor_time, ProcessorTime(process.hProcess));
    peak_kib = std::max(peak_kib, PeakMemoryKib(process.hProcess));
    if (std::chrono::steady_clock::now() > deadline) {
      result.timed_out = true;
      TerminateProcess(process.hProcess, 255);
      WaitForSingleObject(process.hProcess, INFINITE);
      break;
    }
  }
  result.ran_after_input = input.RanAfterInput(std::chrono::steady_clock::now());
  result.processor_time = std::max(processor_time, ProcessorTime(process.hProcess));
  DWORD exit_code = 0;
  GetExitCodeProcess(process.hProcess, &exit_code);
  result.exited = true;
  result.exit_status = static_cast<int>(exit_code);
  result.max_resident_kib = std::max(peak_kib, PeakMemoryKib(process.hProcess));
  if (request.output == OutputKind::File) {
    result.out = ReadWholeFile(directory.File("stdout"));
  }
  if (reader.thread.joinable()) {
    output.Reset();  // the child's end is gone with the child: the reader ends
    reader.thread.join();
    result.out = reader.bytes;
    result.writes = reader.reads;
  }
  result.err = ReadWholeFile(directory.File("stderr"));
  if (request.input == ChildInput::File || request.input == ChildInput::Pipe ||
      request.input == ChildInput::MessagePipe || request.input == ChildInput::ListeningPipe) {
    result.input_still_nonblocking = IsNonBlockingPipe(input.child.Get());
    if (result.input_still_nonblocking) {
      DWORD wait = PIPE_READMODE_BYTE | PIPE_WAIT;
      SetNamedPipeHandleState(input.child.Get(), &wait, nullptr, nullptr);
    }
    result.input_left = ReadToEnd(input.child.Get());
  }
  return result;
}
