// A GTK 3 application: once its window is mapped, it drives the plug-in from its main loop.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <utility>

#include "tests/hosts/glib_loop.h"
#include "tests/hosts/host_run.h"

namespace {

// The window's id is read later, inside the posted start, when the mapped widget already has its
// GdkWindow.
gboolean OnMapped(GtkWidget* window, GdkEvent*, gpointer data) {
  static_cast<toolkit_host::GlibHost*>(data)->StartOnce(
      [window] { return gdk_x11_window_get_xid(gtk_widget_get_window(window)); });
  // FALSE lets GTK go on handling the map event.
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  // Parsed after gtk_init, which takes GTK's own arguments out of argv; ParseOptions rejects any
  // name it does not know.
  auto options = toolkit_host::ParseOptions(argc, argv);
  if (!options) return 2;
  toolkit_host::GlibHost host(std::move(*options));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "GTK 3 host");
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
  g_signal_connect(window, "map-event", G_CALLBACK(OnMapped), &host);
  gtk_widget_show_all(window);
  const int code = host.loop.Run();
  gtk_widget_destroy(window);
  return code;
}
