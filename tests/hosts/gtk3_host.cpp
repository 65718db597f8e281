// A GTK 3 application: once its window is mapped, it drives the plug-in from its main loop.
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <quorvault/login_plugin_gtk.h>

#include <utility>

#include "tests/hosts/glib_loop.h"
#include "tests/hosts/host_run.h"

namespace {

gboolean OnMapped(GtkWidget* window, GdkEvent*, gpointer data) {
  static_cast<toolkit_host::GlibHost*>(data)->StartOnce(
      [window] {
        GdkWindow* native = gtk_widget_get_window(window);
        return GDK_IS_X11_WINDOW(native) ? gdk_x11_window_get_xid(native) : 0;
      },
      [window](AutoLoginCallback result, OpenUrlCallback openUrl, LoginDialogEndedCallback ended, void* userData) {
        return quorvault::gtk::OpenLoginDialog(GTK_WINDOW(window), 0, result, openUrl, ended, userData);
      });
  return FALSE;
}

struct Host {
  toolkit_host::GlibHost& host;
  GtkWidget*& window;
};

gboolean OnDestroyAsked(gpointer data) {
  auto* host = static_cast<Host*>(data);
  host->host.run.OwnerDestroyedByHost();
  if (host->window != nullptr) gtk_widget_destroy(host->window);
  return G_SOURCE_REMOVE;
}

void OnClicked(GtkButton*, gpointer data) { static_cast<toolkit_host::GlibHost*>(data)->run.ButtonClicked(); }

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  auto options = toolkit_host::ParseOptions(argc, argv);
  if (!options) return 2;
  toolkit_host::GlibHost host(std::move(*options));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "GTK 3 host");
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
  GtkWidget* place = gtk_fixed_new();
  GtkWidget* button = gtk_button_new_with_label("Sign in");
  gtk_widget_set_size_request(button, toolkit_host::kButton.width, toolkit_host::kButton.height);
  gtk_fixed_put(GTK_FIXED(place), button, toolkit_host::kButton.x, toolkit_host::kButton.y);
  gtk_container_add(GTK_CONTAINER(window), place);
  g_signal_connect(button, "clicked", G_CALLBACK(OnClicked), &host);
  g_signal_connect(window, "map-event", G_CALLBACK(OnMapped), &host);
  // A close of the window destroys it, as GTK does by default; the pointer follows.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_widget_destroyed), &window);
  Host destroyer{host, window};
  g_unix_signal_add(SIGUSR1, OnDestroyAsked, &destroyer);
  gtk_widget_show_all(window);
  const int code = host.loop.Run();
  if (window != nullptr) gtk_widget_destroy(window);
  return code;
}
