// The sign-in window program's own side of the hello: it answers only a hello of its version,
// and tells a plug-in of another version so instead of showing anything. Run without a display,
// so the program that accepts the hello ends at once with "no display".
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "common/sign_in_window_protocol.h"
#include "platform/ipc/channel.h"
#include "platform/ipc/child_process.h"

namespace {

using platform::ipc::Channel;
using platform::ipc::ChildProcess;

constexpr int kBoundMs = 10000;

namespace protocol = sign_in_window;

// Every message the program writes until it closes its end, as "type member".
std::vector<std::string> MessagesUntilTheEnd(Channel& channel) {
  std::vector<std::string> frames;
  for (Channel::ReadStatus status = Channel::ReadStatus::kOpen; status == Channel::ReadStatus::kOpen;) {
    pollfd readable{channel.Fd(), POLLIN, 0};
    if (::poll(&readable, 1, kBoundMs) != 1) {
      ADD_FAILURE() << "the program neither wrote nor ended within the bound";
      break;
    }
    status = channel.ReadAvailable(frames);
  }
  std::vector<std::string> messages;
  for (const std::string& frame : frames) {
    const std::optional<Json::Value> message = protocol::Decode(frame);
    if (!message) {
      messages.push_back("(not a message) " + frame);
    } else if (const auto reason = protocol::TextMember(*message, "reason")) {
      messages.push_back((*message)["type"].asString() + " " + *reason);
    } else {
      const auto version = protocol::NumberMember(*message, "version");
      messages.push_back((*message)["type"].asString() + " " + (version ? std::to_string(*version) : "-"));
    }
  }
  return messages;
}

TEST(WindowProgramHello, OnlyAHelloOfItsVersionIsAnsweredReady) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  struct Case {
    const char* name;
    std::string hello;
    std::vector<std::string> messages;
  };
  const std::string rest = R"(,"mode":0,"parent":"","serviceHosts":[]})";
  const std::string unavailable = "unavailable protocol version";
  const Case cases[] = {
      {"version 1", R"({"type":"hello","version":1)" + rest,
       {"ready 1", "unavailable no display"}},
      {"version 2", R"({"type":"hello","version":2)" + rest, {unavailable}},
      {"no version", R"({"type":"hello")" + rest, {unavailable}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pair = Channel::CreatePair();
    ASSERT_TRUE(pair);
    auto& [plugin, program] = *pair;
    ChildProcess child;
    const std::string path = std::getenv("QRV_SIGN_IN_WINDOW");
    ASSERT_TRUE(child.Start(path, {path, "--channel-fd", "3"}, program.Fd()));
    program.Close();
    ASSERT_TRUE(plugin.Send(c.hello));
    EXPECT_EQ(MessagesUntilTheEnd(plugin), c.messages);
    EXPECT_TRUE(child.WaitExit(kBoundMs));
  }
}

}  // namespace
