// A GTK 4 application: once its window is mapped, it drives the plug-in from its main loop.
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include <utility>

#include "tests/hosts/glib_loop.h"
#include "tests/hosts/host_run.h"

namespace {

// The "map" signal carries no event and wants no return value, unlike GTK 3's "map-event". A
// repeated map is harmless because StartOnce acts on the first alone.
void OnMapped(GtkWidget* window, gpointer data) {
  static_cast<toolkit_host::GlibHost*>(data)->StartOnce(
      [window] { return gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window))); });
}

}  // namespace

int main(int argc, char** argv) {
  // GTK 4's gtk_init takes no arguments, so ParseOptions sees the whole command line and rejects
  // toolkit options.
  gtk_init();
  auto options = toolkit_host::ParseOptions(argc, argv);
  if (!options) return 2;
  toolkit_host::GlibHost host(std::move(*options));
  GtkWidget* window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window), "GTK 4 host");
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
  g_signal_connect(window, "map", G_CALLBACK(OnMapped), &host);
  gtk_window_present(GTK_WINDOW(window));
  const int code = host.loop.Run();
  gtk_window_destroy(GTK_WINDOW(window));
  return code;
}
