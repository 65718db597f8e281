/*
 * Opens a window and paints a fixed picture of a document editor on a canvas child. The
 * constructor titles and sizes the window, reads its size back, and only then creates the canvas
 * to match. The object owns the handle and destroys it at the end; zero means that no window was
 * created.
 */
#include "host_window.h"

#include "platform/window/painter.h"

namespace {

namespace window = platform::window;

// Colours as 0x00BBGGRR.
constexpr std::uint32_t kDesk = 0x00E9E5E1;
constexpr std::uint32_t kBar = 0x00F7F5F3;
constexpr std::uint32_t kEdge = 0x00D3CEC9;
constexpr std::uint32_t kPage = 0x00FFFFFF;
constexpr std::uint32_t kText = 0x00B9B4AF;
constexpr std::uint32_t kAccent = 0x00B45F1A;

constexpr int kCanvasId = 1;

// Box(12, 10, 24, 24) gives the edges {12, 10, 36, 34}.
window::Rect Box(int left, int top, int width, int height) { return {left, top, left + width, top + height}; }

void PaintDocument(window::Painter& painter, int width, int height) {
  painter.FillRect(Box(0, 0, width, height), kDesk);
  painter.FillRect(Box(0, 0, width, 44), kBar);
  painter.FillRect(Box(0, 44, width, 1), kEdge);
  for (int button = 0; button < 7; ++button) {
    painter.FillRect(Box(12 + button * 36, 10, 24, 24), button == 0 ? kAccent : kEdge);
  }
  painter.FillRect(Box(0, 45, 180, height - 45), kBar);
  painter.FillRect(Box(180, 45, 1, height - 45), kEdge);
  for (int entry = 0; entry < 8; ++entry) painter.FillRect(Box(16, 68 + entry * 28, 120 - entry % 3 * 20, 10), kText);
  // Centres the page beside the sidebar: a width of 960 leaves 260 spare, so the page starts at
  // 180 + 130 = 310.
  const int pageLeft = 180 + (width - 180 - 520) / 2;
  painter.FillRect(Box(pageLeft, 66, 520, height - 66), kPage);
  painter.FillRect(Box(pageLeft + 48, 110, 260, 18), kAccent);
  for (int line = 0; line < 22; ++line) {
    const int length = line % 6 == 5 ? 240 : 424 - (line * 37) % 60;
    painter.FillRect(Box(pageLeft + 48, 150 + line * 22, length, 9), kText);
  }
}

}  // namespace

HostWindow::HostWindow(int width, int height) {
  window_ = window::CreateDialogWindow(0, {});
  if (window_ == 0) return;
  window::SetWindowText(window_, L"Quarterly report - Brennick Lectern");
  window::SetWindowSize(window_, width, height);
  // The paint callback copies this size, since it can run after the constructor has returned.
  const window::Size client = window::GetWindowSize(window_);
  window::CreateCanvasChild(window_, kCanvasId, Box(0, 0, client.width, client.height),
                            [client](window::Painter& painter) {
                              PaintDocument(painter, client.width, client.height);
                            });
  window::Show(window_);
}

HostWindow::~HostWindow() {
  if (window_ != 0) window::DestroyWindow(window_);
}

std::uint64_t HostWindow::X11Id() const { return window_ == 0 ? 0 : window::X11WindowId(window_); }
