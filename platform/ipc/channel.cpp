/*
 * Sends and receives byte strings as frames over a Unix stream socket, each with a four-byte
 * length in front because a stream keeps no message boundaries. Outgoing frames take one of two
 * ways: Send writes a whole frame and may block, while Queue only stores it for Flush, which
 * writes what the socket takes at once. Incoming bytes gather in pending_ until ReadAvailable can
 * cut complete frames from them. Send, Flush and Close share sendMutex_; Queue and ReadAvailable
 * take no lock.
 */
#include "platform/ipc/channel.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace platform::ipc {

namespace {

constexpr std::size_t kHeaderBytes = 4;

// Least significant byte first, as Framed writes it: 2C 01 00 00 gives 0x2C + (1 << 8) = 300. The
// cast through unsigned char keeps a byte from 0x80 up from being sign-extended over the higher
// bits.
std::uint32_t DecodeLength(const std::string& bytes) {
  std::uint32_t length = 0;
  for (std::size_t i = 0; i < kHeaderBytes; ++i) {
    length |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  }
  return length;
}

std::string Framed(std::string_view frame) {
  std::string bytes(kHeaderBytes, '\0');
  for (std::size_t i = 0; i < kHeaderBytes; ++i) {
    bytes[i] = static_cast<char>((frame.size() >> (8 * i)) & 0xFF);
  }
  bytes.append(frame);
  return bytes;
}

}  // namespace

std::optional<std::pair<Channel, Channel>> Channel::CreatePair() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return std::nullopt;
  return std::make_optional(std::make_pair(Channel(fds[0]), Channel(fds[1])));
}

// Reading the flags also shows whether fd is open at all. On failure the descriptor is not closed
// and stays with the caller.
Channel Channel::Inherited(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags < 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) < 0) return Channel();
  return Channel(fd);
}

Channel::~Channel() { Close(); }

// The unfinished frames move along with the descriptor, so the stream continues where it stood.
// The mutex does not move and no lock on the source is taken, so no other thread may be using it.
Channel::Channel(Channel&& other) noexcept
    : fd_(other.Release()),
      pending_(std::move(other.pending_)),
      outgoing_(std::move(other.outgoing_)),
      outgoingSent_(std::exchange(other.outgoingSent_, 0)) {}

Channel& Channel::operator=(Channel&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.Release();
    pending_ = std::move(other.pending_);
    outgoing_ = std::move(other.outgoing_);
    outgoingSent_ = std::exchange(other.outgoingSent_, 0);
  }
  return *this;
}

int Channel::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void Channel::Close() {
  // A sender on another thread never writes to a descriptor closed (and perhaps reused) under it.
  std::lock_guard lock(sendMutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool Channel::Send(std::string_view frame) {
  if (frame.size() > kMaxFrameBytes) return false;
  const std::string bytes = Framed(frame);
  std::lock_guard lock(sendMutex_);
  if (fd_ < 0) return false;
  for (std::size_t sent = 0; sent < bytes.size();) {
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE, which would by
    // default end the process.
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

bool Channel::Queue(std::string_view frame) {
  if (frame.size() > kMaxFrameBytes || QueuedBytes() + kHeaderBytes + frame.size() > kMaxQueuedBytes) return false;
  outgoing_.append(Framed(frame));
  return true;
}

bool Channel::Flush() {
  std::lock_guard lock(sendMutex_);
  if (fd_ < 0) return false;
  while (outgoingSent_ < outgoing_.size()) {
    const ssize_t n = ::send(fd_, outgoing_.data() + outgoingSent_, outgoing_.size() - outgoingSent_,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    // A full socket is no failure: the rest stays queued and the result is still true, so true
    // does not mean that everything went out.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) return false;
    outgoingSent_ += static_cast<std::size_t>(n);
  }
  // The written bytes go once they are a good part of the buffer, not at every write.
  if (outgoingSent_ == outgoing_.size() || outgoingSent_ > (64u << 10)) {
    outgoing_.erase(0, outgoingSent_);
    outgoingSent_ = 0;
  }
  return true;
}

Channel::ReadStatus Channel::ReadAvailable(std::vector<std::string>& frames, std::size_t maxBytes) {
  ReadStatus status = ReadStatus::kOpen;
  char buffer[16384];
  // The limit is checked before each read, so it can be overshot: with maxBytes 20000, two full
  // reads take 32768.
  for (std::size_t read = 0; read < maxBytes;) {
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      pending_.append(buffer, static_cast<std::size_t>(n));
      read += static_cast<std::size_t>(n);
      continue;
    }
    // A peer that ended with our frames unread resets the connection: it has closed all the same.
    if (n == 0 || errno == ECONNRESET) {
      status = ReadStatus::kClosed;
    } else if (errno == EINTR) {
      continue;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
      status = ReadStatus::kMalformed;
    }
    break;
  }
  std::size_t at = 0;
  while (pending_.size() - at >= kHeaderBytes) {
    const std::uint32_t length = DecodeLength(pending_.substr(at, kHeaderBytes));
    // Checked before waiting for the body, so a huge length cannot make pending_ grow towards it.
    if (length > kMaxFrameBytes) return ReadStatus::kMalformed;
    if (pending_.size() - at - kHeaderBytes < length) break;
    frames.push_back(pending_.substr(at + kHeaderBytes, length));
    at += kHeaderBytes + length;
  }
  pending_.erase(0, at);
  // A peer that closed in the middle of a frame sent a broken one.
  if (status == ReadStatus::kClosed && !pending_.empty()) return ReadStatus::kMalformed;
  return status;
}

}  // namespace platform::ipc
