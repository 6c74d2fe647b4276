// SPDX-License-Identifier: MIT

// The console's primitives on POSIX systems: file descriptors 1 and 0.

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "console/platform.hpp"

namespace {

[[noreturn]] void FailWithErrno(const char* operation) {
  char reason[256];
  DescribeSystemError(static_cast<unsigned long>(errno != 0 ? errno : EIO), reason, sizeof reason);
  FailConsole(operation, reason);
}

// Waits until the descriptor is ready for `events`, or has ended or failed,
// which the next call then reports.
void PollUntilReady(int descriptor, short events, const char* operation) {
  pollfd ready{descriptor, events, 0};
  while (poll(&ready, 1, -1) < 0) {
    if (errno != EINTR) {
      FailWithErrno(operation);
    }
  }
}

// A call on a descriptor that its opener left non-blocking, which has nothing
// for it at the moment.
bool IsNotYet(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// After a write that wrote nothing: returns once the output is ready where it
// only said "not yet" (interrupted, or left non-blocking by its opener: the
// mode belongs to the open file description, which the caller may share, so
// it is left as it is); any other failure ends the run. Kept out of line, so
// that the writes of a normal run pay nothing for it.
[[gnu::cold, gnu::noinline]] void WaitForOutputOrFail(ssize_t written) {
  if (written < 0 && errno == EINTR) {
    return;
  }
  if (written < 0 && IsNotYet(errno)) {
    PollUntilReady(STDOUT_FILENO, POLLOUT, WriteError);
    return;
  }
  if (written == 0) {
    errno = EIO;  // no progress, and no reason given
  }
  FailWithErrno(WriteError);
}

// What standard input reports at this moment, without waiting.
short InputEventsNow() {
  short events = POLLIN;
#ifdef POLLRDHUP
  events |= POLLRDHUP;
#endif
  pollfd now{STDIN_FILENO, events, 0};
  while (poll(&now, 1, 0) < 0) {
    if (errno != EINTR) {
      return 0;
    }
  }
  return now.revents;
}

// A terminal that has hung up (its pseudo-terminal's master closed, a modem
// line dropped) says so to poll(2); its reads then fail with EIO or bring
// nothing, by mode. Either is the end of its input. An EIO without a hang-up
// (a background process reading its terminal) stays a failure.
bool TerminalHungUp() { return (InputEventsNow() & POLLHUP) != 0; }

// A zero-byte read of a packet socket is an empty packet, unless the sender
// has shut down and nothing waits: the end. Where the count cannot be learnt,
// the end, which takes nothing more.
bool PacketInputEnded() {
  short hung_up = POLLHUP;
#ifdef POLLRDHUP
  hung_up |= POLLRDHUP;
#endif
  if ((InputEventsNow() & hung_up) == 0) {
    return false;
  }
  int waiting = 0;
  return ioctl(STDIN_FILENO, FIONREAD, &waiting) != 0 || waiting == 0;
}

InputRead ZeroByteRead(InputKind kind) {
  switch (kind) {
    case InputKind::Packets:
      return PacketInputEnded() ? InputRead{InputAnswer::End, 0} : InputRead{InputAnswer::Bytes, 0};
    case InputKind::KeyTerminal:
      // Out of line mode with VMIN 0 a read brings nothing while nothing is
      // typed.
      return {TerminalHungUp() ? InputAnswer::End : InputAnswer::NothingYet, 0};
    default:
      return {InputAnswer::End, 0};
  }
}

bool IsTerminal(InputKind kind) {
  return kind == InputKind::LineTerminal || kind == InputKind::KeyTerminal;
}

// How a Peekable input is looked into: a pipe through tee(2), a stream
// socket through recv(2).
bool InputIsSocket = false;

// A pipe of the program's own that tee(2) copies waiting input into.
int PeekPipe[2] = {-1, -1};

InputRead PeekIntoPipe(char* bytes, std::size_t count) {
#ifdef __linux__
  if (PeekPipe[0] < 0 && pipe2(PeekPipe, O_CLOEXEC) != 0) {
    return {InputAnswer::CannotPeek, 0};
  }
  // The program's pipe is empty before each copy, so that only the input can
  // make tee(2) say "not yet".
  ssize_t copied = 0;
  while ((copied = tee(STDIN_FILENO, PeekPipe[1], count, SPLICE_F_NONBLOCK)) <= 0) {
    if (copied == 0) {
      return {InputAnswer::End, 0};  // no writer, and nothing waiting
    }
    if (IsNotYet(errno)) {
      return {InputAnswer::NothingYet, 0};
    }
    if (errno != EINTR) {
      // EINVAL, ENOSYS, EPERM (a filter, an old kernel): read one byte at a
      // time instead, which loses nothing.
      return {InputAnswer::CannotPeek, 0};
    }
  }
  // What was copied is in the program's own pipe whole: read it all out.
  std::size_t seen = 0;
  while (seen < static_cast<std::size_t>(copied)) {
    const ssize_t taken = read(PeekPipe[0], bytes + seen, static_cast<std::size_t>(copied) - seen);
    if (taken <= 0) {
      if (taken < 0 && errno == EINTR) {
        continue;
      }
      FailWithErrno(ReadError);
    }
    seen += static_cast<std::size_t>(taken);
  }
  return {InputAnswer::Bytes, seen};
#else
  static_cast<void>(bytes);
  static_cast<void>(count);
  return {InputAnswer::CannotPeek, 0};
#endif
}

InputRead PeekIntoSocket(char* bytes, std::size_t count) {
  for (;;) {
    const ssize_t seen = recv(STDIN_FILENO, bytes, count, MSG_PEEK | MSG_DONTWAIT);
    if (seen > 0) {
      return {InputAnswer::Bytes, static_cast<std::size_t>(seen)};
    }
    if (seen == 0) {
      return {InputAnswer::End, 0};
    }
    if (IsNotYet(errno)) {
      return {InputAnswer::NothingYet, 0};
    }
    if (errno != EINTR) {
      return {InputAnswer::CannotPeek, 0};
    }
  }
}

// The next packet's whole length: MSG_TRUNC makes Linux tell it however
// little was copied; where a system only flags the packet as longer, twice
// the buffer is the length to look again with.
// NOLINTNEXTLINE(readability-non-const-parameter): recvmsg(2) writes through it
InputRead PeekPacket(char* bytes, std::size_t count) {
  iovec part{bytes, count};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  for (;;) {
    const ssize_t length = recvmsg(STDIN_FILENO, &message, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (length >= 0) {
      const auto whole = static_cast<std::size_t>(length);
      if ((message.msg_flags & MSG_TRUNC) != 0 && whole <= count) {
        return {InputAnswer::Bytes, 2 * count};
      }
      if (whole == 0 && PacketInputEnded()) {
        return {InputAnswer::End, 0};
      }
      return {InputAnswer::Bytes, whole};
    }
    if (IsNotYet(errno)) {
      return {InputAnswer::NothingYet, 0};
    }
    if (errno != EINTR) {
      return {InputAnswer::CannotPeek, 0};
    }
  }
}

// A socket of bytes can be looked into; any other type comes in packets. A
// socket whose type cannot be learnt is read a byte at a time, which loses
// nothing from a stream.
InputKind SocketKind() {
  int type = 0;
  socklen_t length = sizeof type;
  if (getsockopt(STDIN_FILENO, SOL_SOCKET, SO_TYPE, &type, &length) != 0) {
    return InputKind::Other;
  }
  if (type != SOCK_STREAM) {
    return InputKind::Packets;
  }
  InputIsSocket = true;
  return InputKind::Peekable;
}

// Only the other side of a pseudo-terminal has a line discipline: its master
// hands over whatever the other side wrote, in any pieces.
bool IsTerminalMaster() {
#ifdef TIOCGPTN
  unsigned int number = 0;
  return ioctl(STDIN_FILENO, TIOCGPTN, &number) == 0;
#else
  return false;
#endif
}

InputKind TerminalKind() {
  termios settings{};
  while (tcgetattr(STDIN_FILENO, &settings) != 0) {
    if (errno != EINTR) {
      return InputKind::Other;
    }
  }
  if (IsTerminalMaster()) {
    return InputKind::Other;
  }
  return (settings.c_lflag & ICANON) != 0 ? InputKind::LineTerminal : InputKind::KeyTerminal;
}

}  // namespace

void DescribeSystemError(unsigned long error, char* reason, std::size_t size) {
  // Copied by hand: strncpy would add its start-up resolver to every run.
  const char* const text = std::strerror(static_cast<int>(error));
  std::size_t length = 0;
  for (; length + 1 < size && text[length] != '\0'; ++length) {
    reason[length] = text[length];
  }
  reason[length] = '\0';
}

void KeepWriteFailuresReportable() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

bool IsOutputTerminal() { return isatty(STDOUT_FILENO) != 0; }

void WriteAllToOutput(const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = write(STDOUT_FILENO, bytes, count);
    if (written <= 0) {
      WaitForOutputOrFail(written);
      continue;
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

// Every pipe or FIFO is Peekable, also one whose writer writes packets
// (O_DIRECT, which its read end does not show): a read of a packet pipe stops
// at the packet's end, and the peek's take stops at the line feed, whose
// packet loses its rest as a packet read whole would.
// Where the kind cannot be learnt (fstat(2) or lseek(2) refused, as a filter
// may refuse them), one byte per read, which loses nothing; a descriptor that
// cannot be read at all then fails the read.
InputKind StandardInputKind() {
  struct stat input {};
  if (fstat(STDIN_FILENO, &input) != 0) {
    return InputKind::Other;
  }
  if (S_ISREG(input.st_mode)) {
    return lseek(STDIN_FILENO, 0, SEEK_CUR) >= 0 ? InputKind::Seekable : InputKind::Other;
  }
  if (S_ISFIFO(input.st_mode)) {
    return InputKind::Peekable;
  }
  if (S_ISSOCK(input.st_mode)) {
    return SocketKind();
  }
  return TerminalKind();
}

InputRead ReadInput(InputKind kind, char* bytes, std::size_t count) {
  for (;;) {
    // A packet read says the packet's whole length, however much fitted.
    const ssize_t taken = kind == InputKind::Packets ? recv(STDIN_FILENO, bytes, count, MSG_TRUNC)
                                                     : read(STDIN_FILENO, bytes, count);
    if (taken > 0) {
      return {InputAnswer::Bytes, static_cast<std::size_t>(taken)};
    }
    if (taken == 0) {
      return ZeroByteRead(kind);
    }
    if (IsNotYet(errno)) {
      return {InputAnswer::NothingYet, 0};
    }
    if (errno == EIO && IsTerminal(kind) && TerminalHungUp()) {
      return {InputAnswer::End, 0};
    }
    if (errno != EINTR) {
      FailWithErrno(ReadError);
    }
  }
}

void WaitForInput(InputKind /*kind*/) { PollUntilReady(STDIN_FILENO, POLLIN, ReadError); }

InputRead PeekInput(InputKind kind, char* bytes, std::size_t count) {
  if (kind == InputKind::Packets) {
    return PeekPacket(bytes, count);
  }
  return InputIsSocket ? PeekIntoSocket(bytes, count) : PeekIntoPipe(bytes, count);
}

std::size_t InputBytesWaiting() {
  int waiting = 0;
  if (ioctl(STDIN_FILENO, FIONREAD, &waiting) != 0 || waiting < 0) {
    return UnknownCount;
  }
  return static_cast<std::size_t>(waiting);
}

void GiveBackInput(std::size_t count) {
  if (lseek(STDIN_FILENO, -static_cast<off_t>(count), SEEK_CUR) < 0) {
    FailWithErrno(ReadError);
  }
}
