// SPDX-License-Identifier: MIT

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "support/child_posix.hpp"
#include "support/descriptor_posix.hpp"
#include "support/fed_input.hpp"
#include "support/files.hpp"
#include "support/process_runner.hpp"

namespace {

int OpenFile(const std::filesystem::path& path, int flags) {
  return Checked(open(path.c_str(), flags | O_CLOEXEC, 0600), "open");
}

void WriteAll(int descriptor, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = write(descriptor, bytes, count);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;  // the comparison of what is left will show it
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

using Input = FedInput<Descriptor>;

void StartFeeder(Input& input, int write_end, const RunRequest& request) {
  input.feeder = std::thread([write_end, &request, &fed = input.fed] {
    const auto write = [write_end](const char* bytes, std::size_t count) {
      WriteAll(write_end, bytes, count);
    };
    if (request.input_packets.empty()) {
      std::this_thread::sleep_for(request.input_delay);
      fed = std::chrono::steady_clock::now();
      FeedInPieces(request.input_filler, request.input_text, write);
    }
    for (const std::string& piece : request.input_packets) {
      std::this_thread::sleep_for(request.input_delay);
      fed = std::chrono::steady_clock::now();
      write(piece.data(), piece.size());
    }
    close(write_end);
  });
}

// Each packet whole in one call, an empty one included (a zero-byte write(2)
// to a socket sends nothing on some systems; send(2) sends an empty packet).
void StartPacketFeeder(Input& input, int write_end, bool is_socket, const RunRequest& request) {
  input.feeder = std::thread([write_end, is_socket, &request, &fed = input.fed] {
    for (const std::string& packet : request.input_packets) {
      std::this_thread::sleep_for(request.input_delay);
      fed = std::chrono::steady_clock::now();
      const ssize_t sent = is_socket ? send(write_end, packet.data(), packet.size(), 0)
                                     : write(write_end, packet.data(), packet.size());
      if (sent != static_cast<ssize_t>(packet.size())) {
        break;  // the comparison of what is left will show it
      }
    }
    close(write_end);
  });
}

bool IsPacketInput(ChildInput kind) {
  return kind == ChildInput::PacketSocket || kind == ChildInput::DatagramSocket ||
         kind == ChildInput::PacketPipe || kind == ChildInput::ErrorPendingDatagramSocket ||
         kind == ChildInput::ShutDatagramSocket;
}

// Whether the packets left are read as packets, past any empty one (a Unix
// socket's), or as what each read brings.
bool IsUnixPacketSocket(ChildInput kind) {
  return kind == ChildInput::PacketSocket || kind == ChildInput::DatagramSocket ||
         kind == ChildInput::ShutDatagramSocket;
}

void OpenTerminalMaster(Input& input, const RunRequest& request) {
  input.child.Reset(Checked(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC), "posix_openpt"));
  Checked(grantpt(input.child.Get()), "grantpt");
  Checked(unlockpt(input.child.Get()), "unlockpt");
  const int device = Checked(open(ptsname(input.child.Get()), O_RDWR | O_NOCTTY | O_CLOEXEC),
                             "open the terminal device");
  // What the feeder writes reaches the controlling side byte for byte; the
  // settings stay those of a terminal in line mode.
  termios settings{};
  Checked(tcgetattr(device, &settings), "tcgetattr");
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  Checked(tcsetattr(device, TCSANOW, &settings), "tcsetattr");
  if (request.input == ChildInput::PacketModeTerminalMaster) {
    int packet_mode = 1;
    Checked(ioctl(input.child.Get(), TIOCPKT, &packet_mode), "ioctl TIOCPKT");
  }
  StartFeeder(input, device, request);
}

sockaddr_in Loopback() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A UDP socket bound to a free port of the loopback, and that port's address.
int BoundUdpSocket(sockaddr_in& address) {
  address = Loopback();
  const int bound = Checked(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0), "socket");
  auto* const name = reinterpret_cast<sockaddr*>(&address);
  Checked(bind(bound, name, sizeof address), "bind");
  socklen_t length = sizeof address;
  Checked(getsockname(bound, name, &length), "getsockname");
  return bound;
}

void OpenErrorPendingDatagramSocket(Input& input, const RunRequest& request) {
  sockaddr_in child_address{};
  input.child.Reset(BoundUdpSocket(child_address));
  sockaddr_in sender_address{};
  // Bound for a moment, to learn a free port; closed, nothing listens there.
  close(BoundUdpSocket(sender_address));
  Checked(connect(input.child.Get(), reinterpret_cast<sockaddr*>(&sender_address),
                  sizeof sender_address),
          "connect");
  Checked(static_cast<int>(send(input.child.Get(), "?", 1, 0)), "send");
  pollfd error{input.child.Get(), 0, 0};
  if (Checked(poll(&error, 1, 1000), "poll") != 1 || (error.revents & POLLERR) == 0) {
    ThrowSystemError("wait for the ICMP error of a datagram to a closed port");
  }
  const int sender = Checked(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0), "socket");
  Checked(bind(sender, reinterpret_cast<sockaddr*>(&sender_address), sizeof sender_address),
          "bind the closed port");
  Checked(connect(sender, reinterpret_cast<sockaddr*>(&child_address), sizeof child_address),
          "connect");
  StartPacketFeeder(input, sender, true, request);
}

void OpenShutDatagramSocket(Input& input, const RunRequest& request) {
  int ends[2];
  Checked(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends), "socketpair");
  input.child.Reset(ends[0]);
  const Descriptor sender(ends[1]);
  for (const std::string& packet : request.input_packets) {
    Checked(static_cast<int>(send(sender.Get(), packet.data(), packet.size(), 0)), "send");
  }
  Checked(shutdown(input.child.Get(), SHUT_RD), "shutdown SHUT_RD");
}

void OpenLowWaterSocket(Input& input, const RunRequest& request) {
  const Descriptor listener(Checked(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), "socket"));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto* const name = reinterpret_cast<sockaddr*>(&address);
  Checked(bind(listener.Get(), name, sizeof address), "bind");
  Checked(listen(listener.Get(), 1), "listen");
  socklen_t length = sizeof address;
  Checked(getsockname(listener.Get(), name, &length), "getsockname");
  input.writer.Reset(Checked(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), "socket"));
  Checked(connect(input.writer.Get(), name, sizeof address), "connect");
  input.child.Reset(Checked(accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC), "accept4"));
  const int low_water = 100;
  Checked(setsockopt(input.child.Get(), SOL_SOCKET, SO_RCVLOWAT, &low_water, sizeof low_water),
          "setsockopt SO_RCVLOWAT");
  const int write_end = input.writer.Get();
  input.feeder = std::thread([write_end, &request] {
    std::this_thread::sleep_for(request.input_delay);
    WriteAll(write_end, request.input_text.data(), request.input_text.size());
  });
}

// The child's end of a TCP connection on the loopback whose other end is
// closed before the child starts.
int SocketWhoseReaderHasGone() {
  const Descriptor listener(Checked(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), "socket"));
  sockaddr_in address = Loopback();
  auto* const name = reinterpret_cast<sockaddr*>(&address);
  Checked(bind(listener.Get(), name, sizeof address), "bind");
  Checked(listen(listener.Get(), 1), "listen");
  socklen_t length = sizeof address;
  Checked(getsockname(listener.Get(), name, &length), "getsockname");
  Descriptor writer(Checked(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), "socket"));
  Checked(connect(writer.Get(), name, sizeof address), "connect");
  close(Checked(accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC), "accept4"));
  return writer.Release();
}

// The child's input is the device side; the feeder types into a copy of the
// controlling side, which input.writer keeps open until the child has ended:
// the terminal never hangs up.
void OpenKeyTerminal(Input& input, const RunRequest& request) {
  input.writer.Reset(Checked(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC), "posix_openpt"));
  Checked(grantpt(input.writer.Get()), "grantpt");
  Checked(unlockpt(input.writer.Get()), "unlockpt");
  input.child.Reset(Checked(open(ptsname(input.writer.Get()), O_RDWR | O_NOCTTY | O_CLOEXEC),
                            "open the terminal device"));
  termios settings{};
  Checked(tcgetattr(input.child.Get(), &settings), "tcgetattr");
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  Checked(tcsetattr(input.child.Get(), TCSANOW, &settings), "tcsetattr");
  StartFeeder(input, Checked(fcntl(input.writer.Get(), F_DUPFD_CLOEXEC, 0), "dup"), request);
}

void OpenInput(const RunRequest& request, const TemporaryDirectory& directory, Input& input) {
  int ends[2];
  switch (request.input) {
    case ChildInput::File: {
      const auto path = directory.File("stdin");
      WriteFileOf(path, request.input_filler, request.input_text);
      input.child.Reset(OpenFile(path, O_RDONLY));
      return;
    }
    case ChildInput::Pipe:
    case ChildInput::DirectMarkedPipe:
      Checked(pipe2(ends, O_CLOEXEC), "pipe2");
      input.child.Reset(ends[0]);
      if (request.input == ChildInput::DirectMarkedPipe) {
        const int flags = Checked(fcntl(ends[0], F_GETFL), "fcntl F_GETFL");
        Checked(fcntl(ends[0], F_SETFL, flags | O_DIRECT), "fcntl F_SETFL O_DIRECT");
      }
      StartFeeder(input, ends[1], request);
      return;
    case ChildInput::Fifo: {
      const auto path = directory.File("fifo");
      Checked(mkfifo(path.c_str(), 0600), "mkfifo");
      // Opened for reading without waiting for a writer, then made blocking.
      input.child.Reset(OpenFile(path, O_RDONLY | O_NONBLOCK));
      const int write_end = OpenFile(path, O_WRONLY);
      SetBlocking(input.child.Get(), true);
      StartFeeder(input, write_end, request);
      return;
    }
    case ChildInput::Socket:
      Checked(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), "socketpair");
      input.child.Reset(ends[0]);
      StartFeeder(input, ends[1], request);
      return;
    case ChildInput::TerminalMaster:
    case ChildInput::PacketModeTerminalMaster:
      OpenTerminalMaster(input, request);
      return;
    case ChildInput::ErrorPendingDatagramSocket:
      OpenErrorPendingDatagramSocket(input, request);
      return;
    case ChildInput::ShutDatagramSocket:
      OpenShutDatagramSocket(input, request);
      return;
    case ChildInput::KeyTerminalReturningAtOnce:
      OpenKeyTerminal(input, request);
      return;
    case ChildInput::PacketSocket:
    case ChildInput::DatagramSocket:
    case ChildInput::PacketPipe:
      if (request.input == ChildInput::PacketPipe) {
        Checked(pipe2(ends, O_CLOEXEC | O_DIRECT), "pipe2");
      } else {
        const int type = request.input == ChildInput::PacketSocket ? SOCK_SEQPACKET : SOCK_DGRAM;
        Checked(socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends), "socketpair");
      }
      input.child.Reset(ends[0]);
      // Small packets only: they must fit without a reader.
      StartPacketFeeder(input, ends[1], request.input != ChildInput::PacketPipe, request);
      return;
    case ChildInput::OpenPipe:
      Checked(pipe2(ends, O_CLOEXEC), "pipe2");
      input.child.Reset(ends[0]);
      input.writer.Reset(ends[1]);
      // Small texts only: they must fit in the pipe without a reader.
      WriteAll(ends[1], request.input_text.data(), request.input_text.size());
      return;
    case ChildInput::Directory:
      input.child.Reset(OpenFile(directory.Path(), O_RDONLY | O_DIRECTORY));
      return;
    case ChildInput::Null:
      input.child.Reset(OpenFile("/dev/null", O_RDONLY));
      return;
    case ChildInput::LowWaterSocket:
      OpenLowWaterSocket(input, request);
      return;
    case ChildInput::MessagePipe:
    case ChildInput::DisconnectingPipe:
    case ChildInput::ListeningPipe:
    case ChildInput::Closed:
      return;
  }
}

// Reads until the end, or until nothing is waiting where `nonblocking`: a
// datagram socket has no end. The controlling side of a pseudo-terminal ends
// in EIO once its device side has closed.
std::string ReadToEnd(int descriptor, bool nonblocking) {
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t count = read(descriptor, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0 && (errno == EIO || (nonblocking && errno == EAGAIN))) {
      return bytes;
    }
    if (count < 0) {
      ThrowSystemError("read what is left of the input");
    }
    if (count == 0) {
      return bytes;
    }
    bytes.append(chunk, static_cast<std::size_t>(count));
  }
}

// The packets left on a packet socket, read past any empty one: a packet
// read whole, even an empty one, carries its sender's credentials once the
// reader asks for them; the end carries none. Nothing waiting (a datagram
// socket, which never ends) also ends the reading.
std::string PacketsLeft(int descriptor) {
  const int pass_credentials = 1;
  Checked(
      setsockopt(descriptor, SOL_SOCKET, SO_PASSCRED, &pass_credentials, sizeof pass_credentials),
      "setsockopt SO_PASSCRED");
  std::string bytes;
  std::string packet(65536, '\0');
  for (;;) {
    iovec part{packet.data(), packet.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t count = recvmsg(descriptor, &message, MSG_DONTWAIT);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0 && errno == EAGAIN) {
      return bytes;
    }
    if (count < 0) {
      ThrowSystemError("read what is left of the input");
    }
    if (count == 0 && message.msg_controllen == 0) {
      return bytes;
    }
    bytes.append(packet.data(), static_cast<std::size_t>(count));
  }
}

bool HasInputLeft(ChildInput kind) {
  return kind == ChildInput::File || kind == ChildInput::Pipe || kind == ChildInput::Fifo ||
         kind == ChildInput::Socket || kind == ChildInput::DirectMarkedPipe ||
         kind == ChildInput::TerminalMaster || kind == ChildInput::PacketModeTerminalMaster ||
         kind == ChildInput::LowWaterSocket || IsPacketInput(kind);
}

// Reads a pipe that the child writes to, from `delay` after the start until
// every writer has closed it, and keeps what follows the first `skipped` bytes.
struct OutputReader {
  Descriptor pipe;
  std::size_t skipped = 0;
  std::thread thread;
  std::string bytes;

  OutputReader() = default;
  OutputReader(const OutputReader&) = delete;
  OutputReader& operator=(const OutputReader&) = delete;
  ~OutputReader() {
    if (thread.joinable()) {
      thread.join();
    }
  }

  void Start(std::chrono::milliseconds delay) {
    thread = std::thread([this, delay] {
      std::this_thread::sleep_for(delay);
      const std::string all = ReadToEnd(pipe.Get(), false);
      bytes = all.size() > skipped ? all.substr(skipped) : std::string();
    });
  }
};

// A pipe whose write end, the child's, is non-blocking and full: the child's
// first write finds no room until the reader begins.
int OpenFullNonBlockingPipe(const RunRequest& request, OutputReader& reader) {
  int ends[2];
  Checked(pipe2(ends, O_CLOEXEC), "pipe2");
  reader.pipe.Reset(ends[0]);
  SetBlocking(ends[1], false);
  const std::string filler(4096, 'F');
  ssize_t written = 0;
  while ((written = write(ends[1], filler.data(), filler.size())) > 0) {
    reader.skipped += static_cast<std::size_t>(written);
  }
  if (errno != EAGAIN) {
    ThrowSystemError("fill the output pipe");
  }
  reader.Start(request.output_delay);
  return ends[1];
}

int OpenOutput(const RunRequest& request, const TemporaryDirectory& directory,
               OutputReader& reader) {
  switch (request.output) {
    case OutputKind::File:
      return OpenFile(directory.File("stdout"), O_WRONLY | O_CREAT | O_TRUNC);
    case OutputKind::DevFull:
      return OpenFile("/dev/full", O_WRONLY);
    case OutputKind::ReadOnlyFile:
      return OpenFile(directory.File("stdout"), O_RDONLY | O_CREAT);
    case OutputKind::ClosedPipe: {
      int ends[2];
      Checked(pipe2(ends, O_CLOEXEC), "pipe2");
      close(ends[0]);
      return ends[1];
    }
    case OutputKind::SocketReaderGone:
      return SocketWhoseReaderHasGone();
    case OutputKind::NonBlockingPipe:
      return OpenFullNonBlockingPipe(request, reader);
    case OutputKind::Closed:
    case OutputKind::MessagePipe:
    case OutputKind::UnopenedPipe:
    case OutputKind::DisconnectedPipe:
    case OutputKind::NonBlockingMessagePipe:
    case OutputKind::NoWaitServerPipe:
    case OutputKind::NoWaitServerMessagePipe:
    case OutputKind::NoWaitOutboundServerPipe:
    case OutputKind::NoWaitOutboundServerMessagePipe:
      return -1;
  }
  return -1;
}

}  // namespace

std::filesystem::path ProgramPath() { return ARRAY_REPORT_PROGRAM; }

std::string UnsupportedReason(const RunRequest& request) {
  if (request.input == ChildInput::MessagePipe || request.input == ChildInput::DisconnectingPipe ||
      request.input == ChildInput::ListeningPipe || request.output == OutputKind::MessagePipe ||
      request.output == OutputKind::UnopenedPipe ||
      request.output == OutputKind::DisconnectedPipe ||
      request.output == OutputKind::NonBlockingMessagePipe ||
      request.output == OutputKind::NoWaitServerPipe ||
      request.output == OutputKind::NoWaitServerMessagePipe ||
      request.output == OutputKind::NoWaitOutboundServerPipe ||
      request.output == OutputKind::NoWaitOutboundServerMessagePipe) {
    return "named pipes with messages and servers are Windows' own";
  }
  return {};
}

bool RunsUnderWine() { return false; }

RunResult RunProgram(const RunRequest& request) {
  // A feeder whose reader has gone gets EPIPE rather than ending the tests.
  signal(SIGPIPE, SIG_IGN);
  const TemporaryDirectory directory;
  Input input;
  OpenInput(request, directory, input);
  if (request.nonblocking_input) {
    SetBlocking(input.child.Get(), false);
  }
  OutputReader reader;
  Descriptor output(OpenOutput(request, directory, reader));
  const Descriptor error(OpenFile(directory.File("stderr"), O_WRONLY | O_CREAT | O_TRUNC));

  ChildStart start;
  start.wrapper = request.wrapper;
  start.program = request.program;
  start.arguments = request.arguments;
  start.input = input.child.Get();
  start.output = output.Get();
  start.error = error.Get();
  start.new_session = request.without_terminal;
  start.file_size_limit = request.file_size_limit;
  ChildGroup group;
  const pid_t child = StartChild(start, group);

  // The child is waited for only once its group has ended: whatever it left
  // running, a wrapper's program at the time limit say, goes with it.
  RunResult result;
  const auto deadline = std::chrono::steady_clock::now() + request.time_limit;
  for (;;) {
    siginfo_t ended{};
    Checked(waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT), "waitid");
    if (ended.si_pid != 0) {
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      result.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  result.ran_after_input = input.RanAfterInput(std::chrono::steady_clock::now());
  group.End();
  int status = 0;
  rusage usage{};
  Checked(wait4(child, &status, 0, &usage), "wait4");
  RecordEnd(status, result);
  result.max_resident_kib = usage.ru_maxrss;
  result.processor_time =
      std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
      std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  if (request.output == OutputKind::File) {
    result.out = ReadWholeFile(directory.File("stdout"));
  }
  if (reader.thread.joinable()) {
    output.Reset();  // the child's copy went with the child: the reader ends
    reader.thread.join();
    result.out = reader.bytes;
  }
  result.err = ChildErrors(directory.File("stderr"));
  if (HasInputLeft(request.input)) {
    const bool packets = IsPacketInput(request.input);
    if ((packets || request.input == ChildInput::LowWaterSocket) && input.feeder.joinable()) {
      input.feeder.join();  // everything sent, so that what is left is known
    }
    input.writer.Reset();  // a writer held open: what is left now ends
    if (request.input == ChildInput::PacketModeTerminalMaster) {
      int packet_mode = 0;  // what is left, without the status bytes
      Checked(ioctl(input.child.Get(), TIOCPKT, &packet_mode), "ioctl TIOCPKT");
    }
    const int flags = Checked(fcntl(input.child.Get(), F_GETFL), "fcntl F_GETFL");
    result.input_still_nonblocking = (flags & O_NONBLOCK) != 0;
    SetBlocking(input.child.Get(), !packets);
    result.input_left = IsUnixPacketSocket(request.input) ? PacketsLeft(input.child.Get())
                                                          : ReadToEnd(input.child.Get(), packets);
  }
  return result;
}
