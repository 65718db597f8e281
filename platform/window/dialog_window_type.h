#pragma once

// The toolkit type of the dialog windows: a GTK window whose accessible object is a dialog and
// reports itself busy while the window is marked so (SetBusy in window.h).
#include <gtk/gtk.h>

namespace platform::window {

GType DialogWindowType();
void MarkBusy(GtkWidget* window, bool busy);

}  // namespace platform::window
