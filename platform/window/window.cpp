#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>

#include <algorithm>
#include <string_view>

#include "platform/window/cairo_painter.h"
#include "platform/window/dialog_window_type.h"
#include "platform/window/gtk_text.h"
#include "platform/window/native.h"
#include "platform/window/ui.h"
#include "platform/window/window_table.h"

namespace platform::window {
namespace {

// Turns the close button into kWmClose. Without a handler of its own the window gets the default
// handling, which ends a modal run and destroys it.
gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer handle) {
  SendMessage(GPOINTER_TO_SIZE(handle), Message{kWmClose, 0, 0});
  return TRUE;  // the handler decides whether the window goes
}

// A connected handler runs ahead of GTK's default one, which passes keys to the focused widget, so
// Escape closes the dialog before a child sees it. Other keys go on to that default.
gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer handle) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  SendMessage(GPOINTER_TO_SIZE(handle), Message{kWmClose, 0, 0});
  return TRUE;
}

// The foreign window's rectangle on the root window; false when it does not exist.
bool ForeignGeometry(GdkDisplay* display, std::uint64_t xid, Rect& rect) {
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  // The window belongs to someone else and may vanish at any moment. Without the trap, the
  // resulting X error would end this process.
  gdk_x11_display_error_trap_push(display);
  ::Window root = 0;
  ::Window child = 0;
  int left = 0;
  int top = 0;
  unsigned width = 0;
  unsigned height = 0;
  unsigned border = 0;
  unsigned depth = 0;
  // XGetGeometry gives a position relative to the window's parent, which may be a window manager's
  // frame. The translation of the point (0, 0) overwrites it with the position on the root window.
  const bool found = XGetGeometry(x, xid, &root, &left, &top, &width, &height, &border, &depth) != 0 &&
                     XTranslateCoordinates(x, xid, root, 0, 0, &left, &top, &child) != 0;
  if (gdk_x11_display_error_trap_pop(display) != 0 || !found) return false;
  rect = Rect{left, top, left + static_cast<int>(width), top + static_cast<int>(height)};
  return true;
}

// The window manager's frame around the dialog (left, right, top, bottom), once it says.
bool FrameExtents(GtkWidget* widget, long extents[4]) {
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkDisplay* display = gtk_widget_get_display(widget);
  if (window == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  gdk_x11_display_error_trap_push(display);
  const int status = XGetWindowProperty(
      GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(window),
      gdk_x11_get_xatom_by_name_for_display(display, "_NET_FRAME_EXTENTS"), 0, 4, False,
      XA_CARDINAL, &type, &format, &count, &after, &data);
  gdk_x11_display_error_trap_pop_ignored(display);
  // A window without the property still gives Success, but with no type and no items, so type,
  // format and count are checked before the data is read.
  const bool found = status == Success && type == XA_CARDINAL && format == 32 && count == 4;
  // Xlib hands out 32-bit format items as an array of long, even where a long has 64 bits.
  if (found) std::copy_n(reinterpret_cast<long*>(data), 4, extents);
  if (data != nullptr) XFree(data);
  return found;
}

// The title bar GTK draws itself where the compositor leaves the decoration to the window (a
// Wayland one): a child of the window beside the content, made when the window is realised.
GtkWidget* ClientSideTitleBar(GtkWidget* widget, GtkWidget* content) {
  struct Search {
    GtkWidget* content;
    GtkWidget* bar = nullptr;
  } search{content};
  gtk_container_forall(GTK_CONTAINER(widget), [](GtkWidget* child, gpointer data) {
    auto* found = static_cast<Search*>(data);
    if (child != found->content && gtk_widget_get_visible(child)) found->bar = child;
  }, &search);
  return search.bar;
}

// What the decoration takes of the dialog's size, in GDK's scaled pixels: the window manager's
// frame, or the toolkit's own title bar; false while neither is known.
bool DecorationSize(GtkWidget* widget, GtkWidget* content, Size& taken) {
  long extents[4] = {0, 0, 0, 0};
  if (FrameExtents(widget, extents)) {
    // The manager counts its frame in device pixels, and a frame of an odd width takes the
    // whole scaled pixel it reaches into.
    const long scale = gtk_widget_get_scale_factor(widget);
    taken = Size{static_cast<int>((extents[0] + extents[1] + scale - 1) / scale),
                 static_cast<int>((extents[2] + extents[3] + scale - 1) / scale)};
    return true;
  }
  GtkWidget* bar = ClientSideTitleBar(widget, content);
  if (bar == nullptr) return false;
  int minimum = 0;
  int natural = 0;
  gtk_widget_get_preferred_height(bar, &minimum, &natural);
  taken = Size{0, natural};
  return natural > 0;
}

// The set size is the whole window's: where a frame or a title bar is drawn around the client
// area, the client area gives it room. A window manager says so when it frames the window,
// before or after the map; the toolkit's own title bar is there once the window is realised.
void FitInsideFrame(GtkWidget* widget, Handle handle) {
  const auto entry = FindEntry(handle);
  Size taken;
  if (!entry || !entry->sizeSet || !DecorationSize(widget, entry->container, taken)) return;
  const int width = entry->setSize.width - taken.width;
  const int height = entry->setSize.height - taken.height;
  if (width <= 0 || height <= 0) return;
  gtk_widget_set_size_request(entry->container, width, height);
  // The whole size asked of the window earlier would stand: mutter keeps it, and its title bar
  // came on top of it.
  gtk_window_resize(GTK_WINDOW(widget), width, height);
  if (entry->clientSize == Size{width, height}) return;
  entry->clientSize = Size{width, height};
  // The children laid out over the whole size learn what the frame left them.
  SendMessage(handle, Message{kWmSize, 0, static_cast<std::intptr_t>((height << 16) | (width & 0xFFFF))});
}

// weston's X11 manager places a window that has an owner at its map by a rule of its own (at
// random on the output), and takes the asked place only of a window without one.
bool PlacesOwnedWindowsItself(GdkDisplay* display) {
  return std::string_view(gdk_x11_screen_get_window_manager_name(gdk_display_get_default_screen(display))) ==
         "Weston WM";
}

// WM_TRANSIENT_FOR: false when the owner's window does not exist (the lookup traps the error).
bool NameOwner(GtkWidget* widget, std::uint64_t owner) {
  GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(gtk_widget_get_display(widget), owner);
  if (foreign == nullptr) return false;
  gdk_window_set_transient_for(gtk_widget_get_window(widget), foreign);
  g_object_unref(foreign);
  return true;
}

// Puts the unmapped window at (x, y) in device pixels itself, for a manager that takes the place
// a window has when it asks to be mapped but none from a configure request (weston's answers
// each with a place of its own).
void PlaceBeforeMap(GtkWidget* widget, int x, int y) {
  Display* connection = GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(widget));
  const ::Window window = GDK_WINDOW_XID(gtk_widget_get_window(widget));
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  XChangeWindowAttributes(connection, window, CWOverrideRedirect, &attributes);
  XMoveWindow(connection, window, x, y);
  attributes.override_redirect = False;
  XChangeWindowAttributes(connection, window, CWOverrideRedirect, &attributes);
}

void OnRealize(GtkWidget* widget, gpointer handle) {
  const auto entry = FindEntry(GPOINTER_TO_SIZE(handle));
  GdkDisplay* display = gtk_widget_get_display(widget);
  // A title bar of the toolkit's own is there from now on: the first map has the client size.
  if (entry && !GDK_IS_X11_DISPLAY(display)) FitInsideFrame(widget, GPOINTER_TO_SIZE(handle));
  if (!entry || entry->transientFor == 0 || !GDK_IS_X11_DISPLAY(display)) return;
  // Where the manager would place an owned dialog by its own rule, the dialog stays unowned in
  // the manager's eyes; the owner guard still holds the owner still and ends the dialog with it.
  const bool unowned = PlacesOwnedWindowsItself(display);
  if (!unowned && !NameOwner(widget, entry->transientFor)) return;
  // An owned window ends with its owner, as the user's close would end it.
  const Handle dialog = GPOINTER_TO_SIZE(handle);
  entry->ownerGuard = OwnerGuard::Create(widget, entry->transientFor, [dialog] { PostClose(dialog); });
  // X measures the owner in device pixels and GTK places the dialog in its scaled ones.
  Rect parent;
  const int scale = gtk_widget_get_scale_factor(widget);
  if (entry->sizeSet && ForeignGeometry(display, entry->transientFor, parent)) {
    const int x = parent.left + (parent.Width() - entry->setSize.width * scale) / 2;
    const int y = parent.top + (parent.Height() - entry->setSize.height * scale) / 2;
    if (unowned) {
      PlaceBeforeMap(widget, x, y);
    } else {
      gtk_window_move(GTK_WINDOW(widget), x / scale, y / scale);
    }
  }
}

// Covers a frame announced before the map; OnPropertyChanged covers one announced or changed
// later. Both return FALSE so that GTK's own handling goes on.
gboolean OnMapped(GtkWidget* widget, GdkEvent*, gpointer handle) {
  FitInsideFrame(widget, GPOINTER_TO_SIZE(handle));
  return FALSE;
}

// A Wayland parent takes a surface that is a toplevel already: the import waits for the map.
void OnShownOnWayland(GtkWidget* widget, gpointer handle) {
  const Handle dialog = GPOINTER_TO_SIZE(handle);
  const auto entry = FindEntry(dialog);
  if (!entry || entry->waylandHandle.empty() || entry->waylandOwner) return;
  entry->waylandOwner = WaylandOwner::Import(widget, entry->waylandHandle, [dialog] { PostClose(dialog); });
}

gboolean OnPropertyChanged(GtkWidget* widget, GdkEventProperty* event, gpointer handle) {
  if (event->atom == gdk_atom_intern_static_string("_NET_FRAME_EXTENTS")) {
    FitInsideFrame(widget, GPOINTER_TO_SIZE(handle));
  }
  return FALSE;
}

gboolean OnDraw(GtkWidget*, cairo_t* cairo, gpointer handle) {
  const auto entry = FindEntry(GPOINTER_TO_SIZE(handle));
  if (!entry || !entry->paint) return FALSE;
  CairoPainter painter(cairo);
  // The painter wraps the cairo context of this draw signal, so the paint function must not keep
  // it beyond the call.
  entry->paint(painter);
  return FALSE;
}

// Children go into a dialog's layout or a child area's fixed container alike.
void PlaceChild(GtkWidget* container, GtkWidget* child, int x, int y, bool add) {
  // Putting is for a widget that has no parent yet, moving for one already inside this container;
  // add tells the two apart.
  if (GTK_IS_LAYOUT(container)) {
    if (add) {
      gtk_layout_put(GTK_LAYOUT(container), child, x, y);
    } else {
      gtk_layout_move(GTK_LAYOUT(container), child, x, y);
    }
  } else if (add) {
    gtk_fixed_put(GTK_FIXED(container), child, x, y);
  } else {
    gtk_fixed_move(GTK_FIXED(container), child, x, y);
  }
}

gpointer AsPointer(Handle handle) { return GSIZE_TO_POINTER(static_cast<gsize>(handle)); }

}  // namespace

Handle CreateDialogWindow(const DialogOwner& owner, MessageHandler handler) {
  if (!InitializeUi()) return 0;
  auto entry = std::make_shared<WindowEntry>();
  entry->widget = GTK_WIDGET(g_object_ref_sink(g_object_new(DialogWindowType(), "type", GTK_WINDOW_TOPLEVEL, nullptr)));
  // A layout, unlike a fixed container, does not grow with its children: the client area keeps
  // its size when a window manager's frame takes part of the dialog's, and the children are
  // clipped as the platform clips them.
  entry->container = gtk_layout_new(nullptr, nullptr);
  entry->handler = std::move(handler);
  entry->transientFor = owner.x11Id;
  entry->waylandHandle = owner.waylandHandle;
  GtkWindow* window = GTK_WINDOW(entry->widget);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_resizable(window, FALSE);
  gtk_container_add(GTK_CONTAINER(window), entry->container);
  gtk_widget_show(entry->container);
  GtkWidget* widget = entry->widget;
  const Handle handle = AddEntry(std::move(entry));
  g_signal_connect(widget, "delete-event", G_CALLBACK(OnDeleteEvent), AsPointer(handle));
  g_signal_connect(widget, "key-press-event", G_CALLBACK(OnKeyPress), AsPointer(handle));
  g_signal_connect(widget, "realize", G_CALLBACK(OnRealize), AsPointer(handle));
  g_signal_connect(widget, "map-event", G_CALLBACK(OnMapped), AsPointer(handle));
  g_signal_connect_after(widget, "map", G_CALLBACK(OnShownOnWayland), AsPointer(handle));
  g_signal_connect(widget, "property-notify-event", G_CALLBACK(OnPropertyChanged), AsPointer(handle));
  return handle;
}

Handle AdoptChildWidget(Handle parent, int id, const Rect& rect, GtkWidget* widget,
                        MessageHandler handler) {
  const auto parentEntry = FindEntry(parent);
  // A parent without a container, such as a canvas child, cannot take children.
  if (!parentEntry || parentEntry->container == nullptr) return 0;
  auto entry = std::make_shared<WindowEntry>();
  entry->widget = GTK_WIDGET(g_object_ref_sink(widget));
  entry->parent = parent;
  entry->id = id;
  entry->handler = std::move(handler);
  entry->rect = rect;
  // A fixed container can hold children of its own, which is how areas made by CreateChild nest.
  if (GTK_IS_FIXED(widget)) entry->container = widget;
  // GTK reads -1 as no size request, so a rectangle with its right edge left of its left edge is
  // clamped to width 0.
  gtk_widget_set_size_request(widget, std::max(rect.Width(), 0), std::max(rect.Height(), 0));
  PlaceChild(parentEntry->container, widget, rect.left, rect.top, true);
  gtk_widget_show(widget);
  const Handle handle = AddEntry(std::move(entry));
  parentEntry->children.push_back(handle);
  return handle;
}

Handle CreateChild(Handle parent, int id, const Rect& rect, MessageHandler handler) {
  return AdoptChildWidget(parent, id, rect, gtk_fixed_new(), std::move(handler));
}

Handle CreateCanvasChild(Handle parent, int id, const Rect& rect, PaintFunction paint) {
  GtkWidget* area = gtk_drawing_area_new();
  const Handle handle = AdoptChildWidget(parent, id, rect, area);
  if (handle == 0) return 0;
  // The paint function is stored after the area is already shown. Drawing waits for the main loop,
  // so no draw comes in between.
  FindEntry(handle)->paint = std::move(paint);
  g_signal_connect(area, "draw", G_CALLBACK(OnDraw), AsPointer(handle));
  return handle;
}

GtkWidget* WidgetOf(Handle window) {
  const auto entry = FindEntry(window);
  return entry ? entry->widget : nullptr;
}

// Searches the direct children in the order they were added; with duplicate ids the first one
// wins.
Handle GetChild(Handle parent, int id) {
  const auto entry = FindEntry(parent);
  if (!entry) return 0;
  for (const Handle child : entry->children) {
    const auto childEntry = FindEntry(child);
    if (childEntry && childEntry->id == id) return child;
  }
  return 0;
}

Handle GetParent(Handle window) {
  const auto entry = FindEntry(window);
  return entry ? entry->parent : 0;
}

int GetControlId(Handle window) {
  const auto entry = FindEntry(window);
  return entry ? entry->id : 0;
}

bool DestroyWindow(Handle window) {
  const auto entry = FindEntry(window);
  if (!entry || entry->destroying) return false;
  entry->destroying = true;
  SendMessage(window, Message{kWmDestroy, 0, 0});
  for (const Handle child : std::vector<Handle>(entry->children)) DestroyWindow(child);
  RemoveEntry(window);
  if (const auto parentEntry = FindEntry(entry->parent)) {
    std::erase(parentEntry->children, window);
  }
  if (entry->modalLoop != nullptr) g_main_loop_quit(entry->modalLoop);
  entry->ownerGuard.reset();
  entry->waylandOwner.reset();
  gtk_widget_destroy(entry->widget);
  g_object_unref(entry->widget);
  return true;
}

void SetWindowText(Handle window, const std::wstring& text) {
  GtkWidget* widget = WidgetOf(window);
  if (widget != nullptr && GTK_IS_WINDOW(widget)) {
    gtk_window_set_title(GTK_WINDOW(widget), ToUtf8(text).c_str());
  }
}

std::wstring GetWindowText(Handle window) {
  GtkWidget* widget = WidgetOf(window);
  if (widget == nullptr || !GTK_IS_WINDOW(widget)) return {};
  return FromUtf8(gtk_window_get_title(GTK_WINDOW(widget)));
}

// A dialog moves on the screen and must get a positive size; a child moves within its parent, and
// a negative size counts as zero.
bool MoveWindow(Handle child, int x, int y, int width, int height) {
  const auto entry = FindEntry(child);
  if (!entry) return false;
  if (GTK_IS_WINDOW(entry->widget)) {
    gtk_window_move(GTK_WINDOW(entry->widget), x, y);
    return SetWindowSize(child, width, height);
  }
  const auto parentEntry = FindEntry(entry->parent);
  if (!parentEntry) return false;
  // GTK lays the child out later, so the entry keeps the rectangle and GetWindowRect can answer
  // with it at once.
  entry->rect = Rect{x, y, x + width, y + height};
  PlaceChild(parentEntry->container, entry->widget, x, y, false);
  gtk_widget_set_size_request(entry->widget, std::max(width, 0), std::max(height, 0));
  return true;
}

// A child's rectangle is relative to its parent. A dialog's starts at (0, 0) and tells its size,
// not its place on the screen.
Rect GetWindowRect(Handle window) {
  const auto entry = FindEntry(window);
  if (!entry) return {};
  if (!GTK_IS_WINDOW(entry->widget)) return entry->rect;
  const Size size = GetWindowSize(window);
  return Rect{0, 0, size.width, size.height};
}

bool SetWindowSize(Handle dialog, int width, int height) {
  const auto entry = FindEntry(dialog);
  if (!entry || !GTK_IS_WINDOW(entry->widget) || width <= 0 || height <= 0) return false;
  entry->setSize = Size{width, height};
  entry->clientSize = entry->setSize;
  entry->sizeSet = true;
  // A window the user cannot resize takes the size its content asks for.
  gtk_widget_set_size_request(entry->container, width, height);
  gtk_window_resize(GTK_WINDOW(entry->widget), width, height);
  return true;
}

void SetBusy(Handle dialog, bool busy) {
  const auto entry = FindEntry(dialog);
  if (entry && GTK_IS_WINDOW(entry->widget)) MarkBusy(entry->widget, busy);
}

void SetFocus(Handle window) {
  const auto entry = FindEntry(window);
  if (!entry) return;
  // Containers and drawing areas do not accept the focus by default, and grabbing it would then
  // have no effect.
  gtk_widget_set_can_focus(entry->widget, TRUE);
  gtk_widget_grab_focus(entry->widget);
}

void SetInputEnabled(Handle window, bool enabled) {
  if (GtkWidget* widget = WidgetOf(window)) gtk_widget_set_sensitive(widget, enabled);
}

std::uint64_t X11WindowId(Handle dialog) {
  const auto entry = FindEntry(dialog);
  if (!entry || !GTK_IS_WINDOW(entry->widget)) return 0;
  // The X window exists from realization on, so the id can be had before the dialog is shown. This
  // also runs OnRealize, with the size known at that moment.
  gtk_widget_realize(entry->widget);
  GdkWindow* window = gtk_widget_get_window(entry->widget);
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return 0;
  return GDK_WINDOW_XID(window);
}

namespace {

gboolean OnWatchedReadable(gint, GIOCondition, gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  // The watch stays until StopWatching. The callback has to read what is waiting, or the loop
  // calls it again straight away.
  return G_SOURCE_CONTINUE;
}

}  // namespace

// Hang-up and error are watched too, so the callback also learns that the other end has closed.
// The function is copied to the heap and deleted by GLib when the source is removed.
unsigned WatchReadable(int fd, std::function<void()> onReadable) {
  return g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                            OnWatchedReadable, new std::function<void()>(std::move(onReadable)),
                            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void StopWatching(unsigned watch) {
  if (watch != 0) g_source_remove(watch);
}

// A set size comes first and includes the frame; a dialog without one answers GTK's current size,
// which leaves the frame out. Children never have a set size and answer from their rectangle.
Size GetWindowSize(Handle dialog) {
  const auto entry = FindEntry(dialog);
  if (!entry) return {};
  if (entry->sizeSet) return entry->setSize;
  if (GTK_IS_WINDOW(entry->widget)) {
    Size size;
    gtk_window_get_size(GTK_WINDOW(entry->widget), &size.width, &size.height);
    return size;
  }
  return Size{entry->rect.Width(), entry->rect.Height()};
}

void Show(Handle window) {
  GtkWidget* widget = WidgetOf(window);
  if (widget == nullptr) return;
  gtk_widget_show(widget);
  SendMessage(window, Message{kWmShowWindow, 1, 0});
}

void Hide(Handle window) {
  GtkWidget* widget = WidgetOf(window);
  if (widget == nullptr) return;
  gtk_widget_hide(widget);
  SendMessage(window, Message{kWmShowWindow, 0, 0});
}

bool IsVisible(Handle window) {
  // Like IsWindowVisible: the window and every window above it must be shown.
  GtkWidget* widget = WidgetOf(window);
  return widget != nullptr && gtk_widget_is_visible(widget);
}

}  // namespace platform::window
