// The sign-in window program's link: frames up to the cap pass whole in both directions, one byte
// more is refused by the sender and taken for a broken peer by the reader.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/channel.h"

namespace {

using platform::ipc::Channel;
using platform::ipc::kMaxFrameBytes;

constexpr int kBoundMs = 10000;

// Reads until a frame is complete or the stream has ended; a frame of 1 MiB takes many reads.
Channel::ReadStatus ReadOneFrame(Channel& channel, std::vector<std::string>& frames) {
  Channel::ReadStatus status = Channel::ReadStatus::kOpen;
  while (frames.empty() && status == Channel::ReadStatus::kOpen) {
    pollfd readable{channel.Fd(), POLLIN, 0};
    if (::poll(&readable, 1, kBoundMs) != 1) {
      ADD_FAILURE() << "nothing to read within the bound";
      break;
    }
    status = channel.ReadAvailable(frames);
  }
  return status;
}

std::string Header(std::uint32_t length) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((length >> (8 * i)) & 0xFF);
  return bytes;
}

TEST(Channel, AFrameOfExactlyTheCapPassesWholeAndOneByteMoreIsRefused) {
  struct Case {
    const char* name;
    std::size_t length;
    bool passes;
  };
  for (const Case& c : {Case{"exactly the cap", kMaxFrameBytes, true}, Case{"one byte over", kMaxFrameBytes + 1, false}}) {
    SCOPED_TRACE(c.name);
    const std::string frame(c.length, 'x');

    // Sent through the channel: the sender refuses what the reader would refuse.
    {
      auto pair = Channel::CreatePair();
      ASSERT_TRUE(pair);
      auto& [sender, reader] = *pair;
      bool sent = false;
      std::thread sending([&] {
        sent = sender.Send(frame);
        sender.Close();
      });
      std::vector<std::string> frames;
      const Channel::ReadStatus status = ReadOneFrame(reader, frames);
      reader.Close();  // a sender that sent too much is not left blocked on a full socket
      sending.join();
      EXPECT_EQ(sent, c.passes);
      if (c.passes) {
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].size(), c.length);
      } else {
        EXPECT_TRUE(frames.empty());
        EXPECT_EQ(status, Channel::ReadStatus::kClosed) << "nothing at all was sent";
      }
    }

    // Written by a peer that does not check: the reader takes it whole, or calls it malformed.
    {
      auto pair = Channel::CreatePair();
      ASSERT_TRUE(pair);
      auto& [peer, reader] = *pair;
      const std::string bytes = Header(static_cast<std::uint32_t>(c.length)) + frame;
      std::thread writing([&] {
        for (std::size_t at = 0; at < bytes.size();) {
          const ssize_t n = ::send(peer.Fd(), bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
          if (n <= 0) break;  // the reader gave up on a malformed frame
          at += static_cast<std::size_t>(n);
        }
        ::shutdown(peer.Fd(), SHUT_WR);
      });
      std::vector<std::string> frames;
      const Channel::ReadStatus status = ReadOneFrame(reader, frames);
      reader.Close();
      writing.join();
      if (c.passes) {
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0], frame);
      } else {
        EXPECT_EQ(status, Channel::ReadStatus::kMalformed);
        EXPECT_TRUE(frames.empty());
      }
    }
  }
}

}  // namespace
