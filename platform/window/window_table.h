#pragma once

// The process table behind window handles. Existence is asked from any thread under the lock;
// an entry's other fields are touched on the UI thread only.

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/window/owner_guard.h"
#include "platform/window/wayland_owner.h"
#include "platform/window/window.h"

namespace platform::window {

struct WindowEntry {
  GtkWidget* widget = nullptr;     // a reference of our own
  GtkWidget* container = nullptr;  // where children go; null when the window holds none
  Handle parent = 0;
  int id = 0;
  MessageHandler handler;
  PaintFunction paint;
  Rect rect;
  Size setSize;
  Size clientSize;  // setSize less the frame the window manager reported, last sent as kWmSize
  bool sizeSet = false;
  std::vector<Handle> children;
  GMainLoop* modalLoop = nullptr;
  std::intptr_t modalCode = 0;
  std::uint64_t transientFor = 0;
  std::string waylandHandle;  // an xdg-foreign handle of the owner
  std::unique_ptr<WaylandOwner> waylandOwner;
  std::unique_ptr<OwnerGuard> ownerGuard;  // while a foreign owner is held still
  bool destroying = false;
};

using EntryPtr = std::shared_ptr<WindowEntry>;

Handle AddEntry(EntryPtr entry);
EntryPtr FindEntry(Handle window);
// Removes the entry; false when it was not there.
bool RemoveEntry(Handle window);

}  // namespace platform::window
