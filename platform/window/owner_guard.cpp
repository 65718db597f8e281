/*
 * Blocks pointer input to another client's X11 window while a dialog is open, by covering it with
 * an invisible input-only child, the shield. Create selects events on the owner and maps the
 * shield; the constructor then registers a filter on the X events GDK reads. Filter hands them to
 * OnEvent, which raises the dialog on a click, has FollowOwner refit the shield, or reports the
 * owner's end. ownerGone_ carries that report to the destructor, which then leaves both windows
 * alone.
 */
#include "platform/window/owner_guard.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace platform::window {
namespace {

Display* XDisplayOf(GtkWidget* widget) { return GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(widget)); }

}  // namespace

std::unique_ptr<OwnerGuard> OwnerGuard::Create(GtkWidget* dialog, std::uint64_t owner,
                                               std::function<void()> ownerGone) {
  GdkDisplay* display = gtk_widget_get_display(dialog);
  if (owner == 0 || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  // The owner belongs to another client and can vanish between any two requests, so X errors are
  // trapped here instead of ending the process.
  gdk_x11_display_error_trap_push(display);
  XWindowAttributes attributes{};
  ::Window shield = 0;
  if (XGetWindowAttributes(x, owner, &attributes) != 0) {
    // Our own mask on the owner: its size, its children's stacking and its end. Another
    // client's selections stay its own.
    XSelectInput(x, owner, StructureNotifyMask | SubstructureNotifyMask);
    XSetWindowAttributes shieldAttributes{};
    shieldAttributes.event_mask = ButtonPressMask | ButtonReleaseMask;
    shield = XCreateWindow(x, owner, 0, 0, static_cast<unsigned>(attributes.width),
                           static_cast<unsigned>(attributes.height), 0, 0, InputOnly, CopyFromParent,
                           CWEventMask, &shieldAttributes);
    XMapRaised(x, shield);
  }
  // The requests are on the dialog's connection ahead of its map: the shield is up before the
  // dialog shows.
  XSync(x, False);
  if (gdk_x11_display_error_trap_pop(display) != 0 || shield == 0) return nullptr;
  return std::unique_ptr<OwnerGuard>(new OwnerGuard(dialog, owner, shield, std::move(ownerGone)));
}

OwnerGuard::OwnerGuard(GtkWidget* dialog, std::uint64_t owner, std::uint64_t shield,
                       std::function<void()> ownerGone)
    : dialog_(GTK_WIDGET(g_object_ref(dialog))), owner_(owner), shield_(shield), onOwnerGone_(std::move(ownerGone)) {
  // A null window makes this a filter for all of GDK's X events: the shield is made with plain
  // Xlib and has no GdkWindow to carry one.
  gdk_window_add_filter(nullptr, Filter, this);
}

OwnerGuard::~OwnerGuard() {
  gdk_window_remove_filter(nullptr, Filter, this);
  // The server destroys the shield along with its parent, so after the owner's end neither id may
  // be used.
  if (!ownerGone_) {
    GdkDisplay* display = gtk_widget_get_display(dialog_);
    Display* x = XDisplayOf(dialog_);
    gdk_x11_display_error_trap_push(display);
    XDestroyWindow(x, shield_);
    XSelectInput(x, owner_, NoEventMask);
    XFlush(x);
    gdk_x11_display_error_trap_pop_ignored(display);
  }
  g_object_unref(dialog_);
}

GdkFilterReturn OwnerGuard::Filter(GdkXEvent* native, GdkEvent*, gpointer self) {
  return static_cast<OwnerGuard*>(self)->OnEvent(native);
}

GdkFilterReturn OwnerGuard::OnEvent(const void* native) {
  const XEvent& event = *static_cast<const XEvent*>(native);
  if (event.xany.window == shield_) {
    if (event.type == ButtonPress) gtk_window_present_with_time(GTK_WINDOW(dialog_), event.xbutton.time);
    return GDK_FILTER_REMOVE;
  }
  if (event.xany.window != owner_) return GDK_FILTER_CONTINUE;
  switch (event.type) {
    case DestroyNotify:
      // SubstructureNotifyMask also delivers the end of the owner's children here, with
      // xany.window still the owner, so the window destroyed has to be compared too.
      if (event.xdestroywindow.window == owner_ && !ownerGone_) {
        ownerGone_ = true;
        onOwnerGone_();
      }
      break;
    case ConfigureNotify:
      // FollowOwner's own move and raise come back as events about the shield, and must not set
      // off another refit.
      if (event.xconfigure.window != shield_) FollowOwner();
      break;
    case MapNotify:
      if (event.xmap.window != shield_) FollowOwner();
      break;
    default:
      break;
  }
  return GDK_FILTER_CONTINUE;
}

// The owner was resized, or one of its own children moved or appeared: the shield covers the
// whole client area again and lies above them all.
void OwnerGuard::FollowOwner() {
  GdkDisplay* display = gtk_widget_get_display(dialog_);
  Display* x = XDisplayOf(dialog_);
  gdk_x11_display_error_trap_push(display);
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(x, owner_, &attributes) != 0) {
    XMoveResizeWindow(x, shield_, 0, 0, static_cast<unsigned>(attributes.width), static_cast<unsigned>(attributes.height));
    XRaiseWindow(x, shield_);
  }
  gdk_x11_display_error_trap_pop_ignored(display);
}

}  // namespace platform::window
