#pragma once

#include <cstdint>

#include "platform/window/window.h"

// A stand-in for a host application's main window, for the pictures: a document editor's
// toolbar, sidebar and page, drawn in flat colours, at the given size with its frame.
class HostWindow {
 public:
  HostWindow(int width, int height);
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  // The X11 window id the sign-in dialog is opened over; 0 when there is no window.
  std::uint64_t X11Id() const;

 private:
  platform::window::Handle window_ = 0;
};
