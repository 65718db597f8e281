#pragma once

// window.external.DispatchFun over prompt(): the page side as a user script and the parse of
// the prompt text on the host side.

#include <array>
#include <optional>
#include <string>

namespace platform::browser {

// A fresh random marker, unguessable by a page.
std::string MakeBridgeMarker();

// The document-start script of the top frame that defines window.external.DispatchFun.
std::string BridgeScript(const std::string& marker);

enum class BridgeCallKind { kNotBridge, kMalformed, kCall };

struct BridgeCall {
  BridgeCallKind kind = BridgeCallKind::kNotBridge;
  std::array<std::string, 3> args;  // UTF-8, as the page gave them, inner zero characters kept
};

// Classifies a prompt's message: not ours (no marker), ours but unreadable, or a call.
BridgeCall ParseBridgeCall(const std::string& promptMessage, const std::string& marker);

}  // namespace platform::browser
