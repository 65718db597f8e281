#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::ipc {

// A frame longer than this is a broken peer, not a message.
inline constexpr std::size_t kMaxFrameBytes = 1 << 20;

// One end of a stream socket carrying frames: a four-byte little-endian length, then the bytes.
// Sending is safe from any thread; reading, closing and moving belong to one thread.
class Channel {
 public:
  // A connected pair; both ends are closed on exec, so only a child given one explicitly keeps it.
  static std::optional<std::pair<Channel, Channel>> CreatePair();

  explicit Channel(int fd = -1) : fd_(fd) {}
  // The end a parent passed down as descriptor fd: marked close-on-exec at once, so that no
  // program this one starts inherits it.
  static Channel Inherited(int fd);
  ~Channel();
  Channel(Channel&& other) noexcept;
  Channel& operator=(Channel&& other) noexcept;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  int Fd() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  // Gives up the descriptor without closing it.
  int Release();
  void Close();

  // Writes the whole frame; false when the peer is gone or the frame is too long.
  bool Send(std::string_view frame);

  enum class ReadStatus {
    kOpen,       // everything available was read; more may come
    kClosed,     // the peer closed its end (frames read before that are delivered)
    kMalformed,  // a frame longer than kMaxFrameBytes, or an error on the socket
  };
  // Reads what the socket holds without blocking and appends every complete frame.
  ReadStatus ReadAvailable(std::vector<std::string>& frames);

 private:
  int fd_;
  std::mutex sendMutex_;
  std::string pending_;  // bytes of a frame not yet complete
};

}  // namespace platform::ipc
