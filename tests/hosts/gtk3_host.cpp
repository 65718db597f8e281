// A GTK 3 application: once its window is mapped, it drives the plug-in from its main loop.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <utility>

#include "tests/hosts/glib_loop.h"
#include "tests/hosts/host_run.h"

namespace {

struct Host {
  explicit Host(toolkit_host::Options options) : run(std::move(options), loop) {}
  toolkit_host::GlibLoop loop;
  toolkit_host::HostRun run;
  GtkWidget* window = nullptr;
  bool started = false;
};

gboolean OnMapped(GtkWidget*, GdkEvent*, gpointer data) {
  auto* host = static_cast<Host*>(data);
  if (std::exchange(host->started, true)) return FALSE;
  // Out of the map handler: the run stays inside the plug-in for as long as the dialog lasts.
  g_idle_add(
      [](gpointer pointer) -> gboolean {
        auto* self = static_cast<Host*>(pointer);
        self->run.Start(gdk_x11_window_get_xid(gtk_widget_get_window(self->window)));
        return G_SOURCE_REMOVE;
      },
      host);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  auto options = toolkit_host::ParseOptions(argc, argv);
  if (!options) return 2;
  Host host(std::move(*options));
  host.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(host.window), "GTK 3 host");
  gtk_window_set_default_size(GTK_WINDOW(host.window), 640, 480);
  g_signal_connect(host.window, "map-event", G_CALLBACK(OnMapped), &host);
  gtk_widget_show_all(host.window);
  const int code = host.loop.Run();
  gtk_widget_destroy(host.window);
  return code;
}
