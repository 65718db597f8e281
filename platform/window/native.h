#pragma once

// The GTK side of the window table, for the other platform modules only (the browser puts its
// view into a window); code outside platform/ never includes this.

#include <gtk/gtk.h>

#include "platform/window/window.h"

namespace platform::window {

// Places widget as a new child window of parent at rect and takes a reference on it; the
// widget is destroyed with the window.
Handle AdoptChildWidget(Handle parent, int id, const Rect& rect, GtkWidget* widget,
                        MessageHandler handler = {});

// The widget behind a live window, or null. UI thread only.
GtkWidget* WidgetOf(Handle window);

}  // namespace platform::window
