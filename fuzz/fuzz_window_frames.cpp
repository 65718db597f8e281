// What the sign-in window program (or anything that gets hold of the socket) sends the plug-in:
// the bytes are split into frames and each frame read as a message, as the dialog's run does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/sign_in_window_protocol.h"
#include "platform/ipc/channel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto pair = platform::ipc::Channel::CreatePair();
  if (!pair) return 0;
  // A socket buffer holds far more than a fuzzer's input; the writer closes, as a program that
  // ends does.
  pair->second.Send(std::string(reinterpret_cast<const char*>(data), size).substr(0, 60000));
  pair->second.Close();
  std::vector<std::string> frames;
  pair->first.ReadAvailable(frames);
  for (const std::string& frame : frames) {
    if (const auto message = sign_in_window::Decode(frame)) {
      static_cast<void>(sign_in_window::IsType(*message, sign_in_window::kPageCall));
      static_cast<void>(sign_in_window::NumberMember(*message, "id"));
      static_cast<void>(sign_in_window::TextMember(*message, "url"));
    }
  }
  return 0;
}
