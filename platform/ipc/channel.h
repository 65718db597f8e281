#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::ipc {

// A frame longer than this is a broken peer, not a message.
inline constexpr std::size_t kMaxFrameBytes = 1 << 20;
// Frames queued for a peer that is not reading past this are a wedged peer.
inline constexpr std::size_t kMaxQueuedBytes = 4 << 20;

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

  // Writes the whole frame, waiting for the peer if need be; false when the peer is gone or the
  // frame is too long.
  bool Send(std::string_view frame);

  // Adds the frame to those Flush writes; false when it is too long or the queue would pass
  // kMaxQueuedBytes. Queue and Flush belong to the reading thread.
  bool Queue(std::string_view frame);
  // Writes what the socket takes now of the queue, never waiting; false when the peer is gone.
  bool Flush();
  std::size_t QueuedBytes() const { return outgoing_.size() - outgoingSent_; }

  enum class ReadStatus {
    kOpen,       // everything available was read; more may come
    kClosed,     // the peer closed its end (frames read before that are delivered)
    kMalformed,  // a frame longer than kMaxFrameBytes, or an error on the socket
  };
  // Reads what the socket holds, up to about maxBytes, without blocking, and appends every
  // complete frame; what is left stays in the socket for the next call.
  ReadStatus ReadAvailable(std::vector<std::string>& frames, std::size_t maxBytes = SIZE_MAX);

 private:
  int fd_;
  std::mutex sendMutex_;
  std::string pending_;  // bytes of a frame not yet complete
  std::string outgoing_;  // queued frames, of which the first outgoingSent_ bytes are written
  std::size_t outgoingSent_ = 0;
};

}  // namespace platform::ipc
