#pragma once

// What a modal dialog does to its owner, a window of another X11 client, while it is open: an
// input-only child of the owner, laid over its client area and kept at its size and on top of
// its other children, takes the owner's pointer input (a click there raises the dialog); and the
// owner's destruction is reported. The X server removes the child with this process, however it
// ends.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace platform::window {

class OwnerGuard {
 public:
  // Null when the dialog's display is not X11 or the owner does not exist. ownerGone is called
  // on the UI thread once, when the owner's window is destroyed.
  static std::unique_ptr<OwnerGuard> Create(GtkWidget* dialog, std::uint64_t owner,
                                            std::function<void()> ownerGone);
  ~OwnerGuard();
  OwnerGuard(const OwnerGuard&) = delete;
  OwnerGuard& operator=(const OwnerGuard&) = delete;

 private:
  OwnerGuard(GtkWidget* dialog, std::uint64_t owner, std::uint64_t shield, std::function<void()> ownerGone);
  static GdkFilterReturn Filter(GdkXEvent* native, GdkEvent* event, gpointer self);
  GdkFilterReturn OnEvent(const void* xEvent);
  void FollowOwner();

  GtkWidget* dialog_;
  std::uint64_t owner_;
  std::uint64_t shield_;
  bool ownerGone_ = false;
  std::function<void()> onOwnerGone_;
};

}  // namespace platform::window
