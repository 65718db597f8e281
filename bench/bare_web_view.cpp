// The sign-in dialog benchmark's peer: the least a program does to show a page in GTK 3 and
// WebKitGTK, a modal 420 x 500 window holding one web view that loads the address it is given.
// It ends when its window is closed.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s URL\n", argv[0]);
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "bare_web_view: no display\n");
    return 1;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 420, 500);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  // Modal, as the dialog is: a compositor treats the two kinds apart. mutter animates a plain
  // window's opening and closing, and after plain windows it spends about twice the time on the
  // next window, even seconds later; a plain peer would time the window kind, not the dialog.
  gtk_window_set_modal(GTK_WINDOW(window), TRUE);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view = webkit_web_view_new();
  gtk_widget_set_size_request(view, 420, 500);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
