// SPDX-License-Identifier: MIT

// The console's primitives on POSIX systems: file descriptors 1 and 0.

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "console/platform.hpp"

namespace {

[[noreturn]] void FailWithError(const char* operation, int error) {
  char reason[256];
  DescribeSystemError(static_cast<unsigned long>(error != 0 ? error : EIO), reason, sizeof reason);
  FailConsole(operation, reason);
}

// A call on a descriptor that its opener left non-blocking, which has nothing
// for it at the moment.
bool IsNotYet(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// How a Stream is read here, a byte at a time, learnt with its kind.
enum class StreamRead : std::uint8_t {
  Blocking,  // read(2), which sleeps in the system until its byte comes
  // A stream socket whose blocking read might sleep while bytes wait (its
  // low-water mark above one byte): recv(2) with MSG_DONTWAIT, and the
  // shared layer's bounded wait after "nothing yet".
  WithoutWaiting,
  // A pseudo-terminal's controlling side in packet mode, each of whose reads
  // begins with a status byte: two bytes a read, the status and one of data.
  PacketModeMaster,
};

// What standard input is, and how it is read where it is a Stream.
struct InputFound {
  InputKind Kind;
  StreamRead Read = StreamRead::Blocking;
};

StreamRead StandardInputRead = StreamRead::Blocking;  // set by StandardInputKind

// A pause of `milliseconds`, for a wait whose poll(2) failed (a filter may
// refuse it, or make it fail as interrupted): the caller tries its call again
// after it, which loses nothing and does not spin. A signal may end it early,
// as it ends a poll.
void SleepFor(unsigned milliseconds) {
  const timespec pause{static_cast<time_t>(milliseconds / 1000),
                       static_cast<long>(milliseconds % 1000) * 1'000'000L};
  nanosleep(&pause, nullptr);
}

// Returns once the descriptor is ready for `events`, or has ended or failed
// (which the caller's next call reports), or after `milliseconds`: the system
// may report readiness late or never (a raw terminal counts VMIN bytes, a
// socket its low-water mark), so the caller asks again after a bounded wait.
// A failed poll, refused or interrupted, is followed by a pause: the next
// call tells what the descriptor has, and a refused poll must not fail an
// input that a read serves.
void WaitForDescriptor(int descriptor, short events, unsigned milliseconds) {
  pollfd ready{descriptor, events, 0};
  if (poll(&ready, 1, static_cast<int>(milliseconds)) < 0) {
    SleepFor(milliseconds);
  }
}

// What standard input reports to poll(2) at this moment, without waiting;
// false where the system will not say. An interrupted poll counts as a
// refused one: what interrupts it (a filter, a tracer) may do so every time,
// and a poll made again at once would spin.
bool InputEventsNow(short& events) {
  short asked = POLLIN;
#ifdef POLLRDHUP
  asked |= POLLRDHUP;
#endif
  pollfd now{STDIN_FILENO, asked, 0};
  if (poll(&now, 1, 0) < 0) {
    return false;
  }
  events = now.revents;
  return true;
}

// A terminal that has hung up (its pseudo-terminal's master closed, a modem
// line dropped) says so to poll(2); its reads then fail with EIO or bring
// nothing, by mode. Either is the end of its input. Where poll is refused,
// no hang-up is seen: a read that brought nothing is waited after, and an
// EIO stays the failure it may be (a background process reading its
// terminal).
bool TerminalHungUp() {
  short events = 0;
  return InputEventsNow(events) && (events & POLLHUP) != 0;
}

#ifdef POLLRDHUP
constexpr short InputShutEvents = POLLHUP | POLLRDHUP;
#else
constexpr short InputShutEvents = POLLHUP;
#endif

// Whether standard input says to poll(2) that nothing more will come to it
// (its sender has gone, or its own read side was shut); false where poll
// will not say.
bool InputShut() {
  short events = 0;
  return InputEventsNow(events) && (events & InputShutEvents) != 0;
}

// Linux's peek of a datagram socket that does not wait says "not yet"
// wherever nothing waits, also once its read side is shut: an empty answer
// is an empty datagram, never the end. (A sequenced-packet socket, and other
// systems, answer the end with nothing.)
bool EmptyPeekIsADatagram() {
#ifdef __linux__
  int type = 0;
  socklen_t length = sizeof type;
  return getsockopt(STDIN_FILENO, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_DGRAM;
#else
  return false;
#endif
}

// A peek of the next packet that does not wait. An error that a socket holds
// (a datagram's ICMP "port unreachable", ECONNREFUSED) is reported by one
// call and cleared, whatever waits behind it: a failed peek is made once
// more at once, and only an error that comes again is the peek's own.
ssize_t PeekWithoutWaiting(msghdr& message) {
  bool looked_again = false;
  for (;;) {
    const ssize_t length = recvmsg(STDIN_FILENO, &message, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (length >= 0 || IsNotYet(errno) || looked_again) {
      return length;
    }
    looked_again = errno != EINTR;
  }
}

// Whether a packet, even an empty one, waits to be read; false where the
// system will not look.
bool PacketWaits() {
  char byte = 0;
  iovec part{&byte, 1};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  return PeekWithoutWaiting(message) >= 0;
}

// A zero-byte read of a packet socket is an empty packet, unless the sender
// has shut down and nothing waits: the end. Where a peek tells an empty
// datagram, it is asked whether one waits: the count of waiting bytes is the
// length of the next datagram, 0 for an empty one as for none. Where poll(2)
// or the count will not answer, the end, which takes nothing more.
bool PacketInputEnded() {
  short events = 0;
  if (!InputEventsNow(events)) {
    return true;
  }
  if ((events & InputShutEvents) == 0) {
    return false;
  }
  if (EmptyPeekIsADatagram()) {
    return !PacketWaits();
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

// An EIO that is the end of input: a terminal that has hung up, or a
// pseudo-terminal's master whose other side has closed, as Linux says it.
// Any other EIO (a background process reading its terminal, a failing
// device) stays a failure.
bool IsEndOfInput(InputKind kind) {
  return IsTerminal(kind) ? TerminalHungUp() : IsTerminalMaster();
}

// A socket of any type but a stream comes in packets. A stream socket is
// read as a pipe is, blocking, unless a blocking read may sleep while bytes
// wait: where its low-water mark (SO_RCVLOWAT) is above one byte, or cannot
// be learnt, it is read without waiting in the system, and waited for by the
// shared layer's bounded wait. A socket whose type cannot be learnt is read
// the same way, a byte at a time, which loses nothing from a stream.
InputFound SocketInput() {
  constexpr InputFound WithoutWaiting{InputKind::Stream, StreamRead::WithoutWaiting};
  int type = 0;
  socklen_t length = sizeof type;
  if (getsockopt(STDIN_FILENO, SOL_SOCKET, SO_TYPE, &type, &length) != 0) {
    return WithoutWaiting;
  }
  if (type != SOCK_STREAM) {
    return {InputKind::Packets};
  }
  int low_water = 0;
  length = sizeof low_water;
  if (getsockopt(STDIN_FILENO, SOL_SOCKET, SO_RCVLOWAT, &low_water, &length) != 0 ||
      low_water > 1) {
    return WithoutWaiting;
  }
  return {InputKind::Stream};
}

// A pseudo-terminal's controlling side in packet mode (TIOCPKT) begins each
// read with a status byte: a read of one byte brings the status alone, again
// and again. A read of two brings the status and one byte of data, or a
// status change alone, which is read past.
ssize_t ReadPacketModeMaster(char* byte) {
  for (;;) {
    char status_and_data[2];
    const ssize_t taken = read(STDIN_FILENO, status_and_data, sizeof status_and_data);
    if (taken == 2) {
      *byte = status_and_data[1];
      return 1;
    }
    if (taken != 1) {
      return taken;
    }
  }
}

ssize_t ReadSystemCall(InputKind kind, char* bytes, std::size_t count) {
  if (kind == InputKind::Packets) {
    // A packet read says the packet's whole length, however much fitted.
    return recv(STDIN_FILENO, bytes, count, MSG_TRUNC);
  }
  if (kind == InputKind::Stream) {
    switch (StandardInputRead) {
      case StreamRead::Blocking:
        break;
      case StreamRead::WithoutWaiting:
        return recv(STDIN_FILENO, bytes, count, MSG_DONTWAIT);
      case StreamRead::PacketModeMaster:
        return ReadPacketModeMaster(bytes);
    }
  }
  return read(STDIN_FILENO, bytes, count);
}

// A master whose mode cannot be learnt (Linux before 3.8 has no TIOCGPKT) is
// taken for one out of packet mode, as nearly every master is.
InputFound MasterInput() {
#ifdef TIOCGPKT
  int packet_mode = 0;
  if (ioctl(STDIN_FILENO, TIOCGPKT, &packet_mode) == 0 && packet_mode != 0) {
    return {InputKind::Stream, StreamRead::PacketModeMaster};
  }
#endif
  return {InputKind::Stream};
}

bool ExtendedProcessing(const termios& settings) {
#ifdef EXTPROC
  return (settings.c_lflag & EXTPROC) != 0;
#else
  static_cast<void>(settings);
  return false;
#endif
}

InputFound TerminalInput() {
  termios settings{};
  while (tcgetattr(STDIN_FILENO, &settings) != 0) {
    if (errno != EINTR) {
      return {InputKind::Stream};
    }
  }
  if (IsTerminalMaster()) {
    return MasterInput();
  }
  // With EXTPROC the other side edits the line (telnet's line mode), and the
  // terminal hands over the bytes as they come, ICANON or not.
  const bool line_mode = (settings.c_lflag & ICANON) != 0 && !ExtendedProcessing(settings);
  return {line_mode ? InputKind::LineTerminal : InputKind::KeyTerminal};
}

// The position of standard input, or -1 with errno set.
off_t InputPosition() { return lseek(STDIN_FILENO, 0, SEEK_CUR); }

// A pipe's read end does not show that its writer sends packets (O_DIRECT),
// so every pipe and FIFO is a Stream; so is an input whose kind cannot be
// learnt, since one byte per read loses nothing.
InputFound FindInput() {
  struct stat input {};
  if (fstat(STDIN_FILENO, &input) != 0) {
    return {InputKind::Stream};
  }
  if (S_ISREG(input.st_mode)) {
    return {InputPosition() >= 0 ? InputKind::Seekable : InputKind::Stream};
  }
  if (S_ISFIFO(input.st_mode)) {
    return {InputKind::Stream};
  }
  if (S_ISSOCK(input.st_mode)) {
    return SocketInput();
  }
  return TerminalInput();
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

// A signal that cannot be ignored (a filter may refuse sigaction) would end
// the run without a word at the failed write: the run fails at once instead,
// and says why.
void KeepWriteFailuresReportable() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  if (sigemptyset(&ignore.sa_mask) != 0 || sigaction(SIGPIPE, &ignore, nullptr) != 0 ||
      sigaction(SIGXFSZ, &ignore, nullptr) != 0) {
    FailWithError("signal error", errno);
  }
}

bool IsOutputTerminal() { return isatty(STDOUT_FILENO) != 0; }

// "Not yet" where its opener left the output non-blocking and it is full (the
// mode belongs to the open file description, which the caller may share, so
// it is left as it is). A write that makes no progress and gives no reason
// fails as an I/O error.
std::size_t WriteOutput(const char* bytes, std::size_t count) {
  for (;;) {
    const ssize_t written = write(STDOUT_FILENO, bytes, count);
    if (written > 0) {
      return static_cast<std::size_t>(written);
    }
    const int error = written == 0 ? EIO : errno;
    if (IsNotYet(error)) {
      return 0;
    }
    if (error != EINTR) {
      FailWithError(WriteError, error);
    }
  }
}

void WaitForOutput(unsigned milliseconds) {
  WaitForDescriptor(STDOUT_FILENO, POLLOUT, milliseconds);
}

InputKind StandardInputKind() {
  const InputFound input = FindInput();
  StandardInputRead = input.Read;
  return input.Kind;
}

InputRead ReadInput(InputKind kind, char* bytes, std::size_t count) {
  for (;;) {
    const ssize_t taken = ReadSystemCall(kind, bytes, count);
    if (taken > 0) {
      return {InputAnswer::Bytes, static_cast<std::size_t>(taken)};
    }
    if (taken == 0) {
      return ZeroByteRead(kind);
    }
    // Kept before any other call can change it.
    const int error = errno;
    if (IsNotYet(error)) {
      return {InputAnswer::NothingYet, 0};
    }
    if (error == EIO && IsEndOfInput(kind)) {
      return {InputAnswer::End, 0};
    }
    if (error != EINTR) {
      FailWithError(ReadError, error);
    }
  }
}

void WaitForInput(unsigned milliseconds) { WaitForDescriptor(STDIN_FILENO, POLLIN, milliseconds); }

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
    const ssize_t length = PeekWithoutWaiting(message);
    if (length >= 0) {
      const auto whole = static_cast<std::size_t>(length);
      if ((message.msg_flags & MSG_TRUNC) != 0 && whole <= count) {
        return {InputAnswer::Bytes, 2 * count};
      }
      if (whole == 0 && !EmptyPeekIsADatagram() && PacketInputEnded()) {
        return {InputAnswer::End, 0};
      }
      return {InputAnswer::Bytes, whole};
    }
    if (IsNotYet(errno)) {
      // Nothing waits at a datagram socket whose read side is shut: nothing
      // ever will, and poll(2) calls it readable, so it is the end.
      const bool ended = InputShut() && EmptyPeekIsADatagram();
      return {ended ? InputAnswer::End : InputAnswer::NothingYet, 0};
    }
    if (errno != EINTR) {
      return {InputAnswer::CannotPeek, 0};
    }
  }
}

// A position that did not move back (a file system whose seek answers
// without moving) fails the read: what followed the line would be lost.
void GiveBackInput(std::size_t count) {
  const off_t here = InputPosition();
  if (here < 0) {
    FailWithError(ReadError, errno);
  }
  const off_t wanted = here - static_cast<off_t>(count);
  const off_t moved = lseek(STDIN_FILENO, -static_cast<off_t>(count), SEEK_CUR);
  if (moved < 0) {
    FailWithError(ReadError, errno);
  }
  if (moved != wanted) {
    FailConsole(ReadError, "the input's position did not move back");
  }
}
