// A GTK 4 application: once its window is mapped, it drives the plug-in from its main loop.
#include <gdk/x11/gdkx.h>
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

void OnMapped(GtkWidget*, gpointer data) {
  auto* host = static_cast<Host*>(data);
  if (std::exchange(host->started, true)) return;
  // Out of the map handler: the run stays inside the plug-in for as long as the dialog lasts.
  g_idle_add(
      [](gpointer pointer) -> gboolean {
        auto* self = static_cast<Host*>(pointer);
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(self->window));
        self->run.Start(gdk_x11_surface_get_xid(surface));
        return G_SOURCE_REMOVE;
      },
      host);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init();
  auto options = toolkit_host::ParseOptions(argc, argv);
  if (!options) return 2;
  Host host(std::move(*options));
  host.window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(host.window), "GTK 4 host");
  gtk_window_set_default_size(GTK_WINDOW(host.window), 640, 480);
  g_signal_connect(host.window, "map", G_CALLBACK(OnMapped), &host);
  gtk_window_present(GTK_WINDOW(host.window));
  const int code = host.loop.Run();
  gtk_window_destroy(GTK_WINDOW(host.window));
  return code;
}
