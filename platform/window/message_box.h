#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/window/window.h"

namespace platform::window {

// Button sets (low four bits of type) and icons.
inline constexpr std::uint32_t kMbOk = 0x0;
inline constexpr std::uint32_t kMbOkCancel = 0x1;
inline constexpr std::uint32_t kMbAbortRetryIgnore = 0x2;
inline constexpr std::uint32_t kMbYesNoCancel = 0x3;
inline constexpr std::uint32_t kMbYesNo = 0x4;
inline constexpr std::uint32_t kMbRetryCancel = 0x5;
inline constexpr std::uint32_t kMbIconError = 0x10;
inline constexpr std::uint32_t kMbIconQuestion = 0x20;
inline constexpr std::uint32_t kMbIconWarning = 0x30;
inline constexpr std::uint32_t kMbIconInformation = 0x40;

// Answers.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdAbort = 3;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdIgnore = 5;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// A modal message box above owner (0: none) on the UI thread; the answer of the button pressed.
// Closing it without a button answers Cancel when it has one, otherwise its last button.
// Without a UI: 0.
int MessageBox(Handle owner, const std::wstring& text, const std::wstring& caption,
               std::uint32_t type);

struct MessageBoxRequest {
  Handle owner;
  std::wstring text;
  std::wstring caption;
  std::uint32_t type;
};

// Test seam: while set, every MessageBox is answered by the responder and nothing is shown.
// An empty function restores the real boxes.
using MessageBoxResponder = std::function<int(const MessageBoxRequest&)>;
void SetMessageBoxResponder(MessageBoxResponder responder);

}  // namespace platform::window
