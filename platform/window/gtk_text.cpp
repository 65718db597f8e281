/*
 * Carries text between the window API's wide strings and GTK's UTF-8 by way of the shared codec.
 */
#include "platform/window/gtk_text.h"

#include "platform/text/utf_codec.h"

namespace platform::window {

std::string ToUtf8(const std::wstring& text) { return text::WideToUtf8(text); }

std::wstring FromUtf8(const char* text) {
  return text == nullptr ? std::wstring() : text::Utf8ToWide(text);
}

}  // namespace platform::window
