#pragma once

// The sign-in dialog over a GTK window, GTK 3 or GTK 4, in one call. Header only: the host
// compiles it with its own GTK, and the library itself links no toolkit. On X11 the parent is
// the window's X11 id; on Wayland the window's toplevel is exported through xdg-foreign for the
// dialog and unexported at its end; on another backend there is no parent.
//
//   quorvault::gtk::OpenLoginDialog(GTK_WINDOW(window), 0, OnResult, OnOpenUrl, OnEnded, &host);
//   quorvault::gtk::ShowLoginDialog(GTK_WINDOW(window), OnResult, OnOpenUrl, &host);  // blocking

#include <gtk/gtk.h>

#ifdef GDK_WINDOWING_X11
#if GTK_MAJOR_VERSION >= 4
#include <gdk/x11/gdkx.h>
#else
#include <gdk/gdkx.h>
#endif
#endif
#ifdef GDK_WINDOWING_WAYLAND
#if GTK_MAJOR_VERSION >= 4
#include <gdk/wayland/gdkwayland.h>
#else
#include <gdk/gdkwayland.h>
#endif
#endif

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "quorvault/login_plugin.h"

namespace quorvault::gtk {
namespace detail {

#if GTK_MAJOR_VERSION >= 4
using Native = GdkSurface;
inline Native* NativeOf(GtkWindow* window) { return gtk_native_get_surface(GTK_NATIVE(window)); }
#else
using Native = GdkWindow;
inline Native* NativeOf(GtkWindow* window) { return gtk_widget_get_window(GTK_WIDGET(window)); }
#endif

#if GTK_MAJOR_VERSION >= 4
using Exporter = GdkToplevel;
#else
using Exporter = GdkWindow;
#endif

// The plug-in's own debug line, for what only the adapter knows.
inline void DebugLine(const char* line) {
  const char* wanted = std::getenv("QRV_DEBUG_OUTPUT");
  if (wanted != nullptr && *wanted != '\0') std::fprintf(stderr, "quorvault-login: %s\n", line);
}

// The mark on a toplevel this adapter has exported, so that it is never exported twice.
inline constexpr char kExportedMark[] = "quorvault-login-exported";

// One dialog over one window, from the open to the end: the window is held, and on Wayland its
// toplevel stays exported until the end.
struct Opening {
  GtkWindow* window = nullptr;
  Native* exported = nullptr;  // held
  guint exportBound = 0;       // the wait for the compositor's answer
  int normal = 0;
  AutoLoginCallback resultCallback = nullptr;
  OpenUrlCallback openUrlCallback = nullptr;
  LoginDialogEndedCallback endedCallback = nullptr;
  void* userData = nullptr;
};

// The compositor answers an export on the main context; this long at most.
inline constexpr guint kExportBoundMs = 5000;

inline void Unexport(Opening* opening) {
  if (opening->exportBound != 0) g_source_remove(std::exchange(opening->exportBound, 0));
  Native* exported = std::exchange(opening->exported, nullptr);
#ifdef GDK_WINDOWING_WAYLAND
  if (exported == nullptr) return;
  g_object_set_data(G_OBJECT(exported), kExportedMark, nullptr);
#if GTK_MAJOR_VERSION >= 4
  gdk_wayland_toplevel_unexport_handle(GDK_TOPLEVEL(exported));
#else
  gdk_wayland_window_unexport_handle(exported);
#endif
  g_object_unref(exported);
#else
  (void)exported;
#endif
}

// The plug-in calls back with the opening's data; the host's callbacks get the host's.
inline void Result(SessionRecord* session, const char* error, void* data) {
  const Opening* opening = static_cast<const Opening*>(data);
  if (opening->resultCallback != nullptr) opening->resultCallback(session, error, opening->userData);
}

inline void OpenUrl(const wchar_t* url, void* data) {
  const Opening* opening = static_cast<const Opening*>(data);
  if (opening->openUrlCallback != nullptr) opening->openUrlCallback(url, opening->userData);
}

inline void Ended(int shown, void* data) {
  Opening* opening = static_cast<Opening*>(data);
  Unexport(opening);
  if (opening->window != nullptr) g_object_unref(opening->window);
  const LoginDialogEndedCallback ended = opening->endedCallback;
  void* userData = opening->userData;
  delete opening;
  if (ended != nullptr) ended(shown, userData);
}

// The window's scale leads its parent text, for a window whose scale is not the display's.
inline std::string ScaleOf(GtkWindow* window) {
  if (window == nullptr) return {};
  return "scale=" + std::to_string(gtk_widget_get_scale_factor(GTK_WIDGET(window))) + ";";
}

// QRV_OpenLoginDialog over the opening's window, its scale leading the parent text.
inline int OpenDialog(Opening* opening, const std::string& parent) {
  const std::string text = ScaleOf(opening->window) + parent;
  return QRV_OpenLoginDialog(text.c_str(), opening->normal, Result, OpenUrl, Ended, opening);
}

// Opens the dialog; the end comes to Ended, also when none can be shown.
inline void OpenWith(Opening* opening, const std::string& parent) {
  if (OpenDialog(opening, parent) == 0) Ended(0, opening);
}

inline void OnExported(Exporter*, const char* handle, gpointer data) {
  Opening* opening = static_cast<Opening*>(data);
  if (opening->exportBound == 0) return;  // answered too late: the dialog opened without it
  g_source_remove(std::exchange(opening->exportBound, 0));
  OpenWith(opening, handle != nullptr ? std::string("wayland:") + handle : std::string());
}

inline gboolean OnExportOverdue(gpointer data) {
  Opening* opening = static_cast<Opening*>(data);
  opening->exportBound = 0;
  DebugLine("the compositor did not answer the window's export: the dialog has no parent");
  OpenWith(opening, std::string());
  return G_SOURCE_REMOVE;
}

enum class Parent {
  kKnown,      // in *parent at once
  kExporting,  // the dialog opens from the Wayland export's answer
  kBusy,       // the window is exported for a dialog already
};

inline Parent ParentNow(Opening* opening, std::string* parent) {
  Native* native = opening->window != nullptr ? NativeOf(opening->window) : nullptr;
  if (native == nullptr) return Parent::kKnown;
#ifdef GDK_WINDOWING_X11
#if GTK_MAJOR_VERSION >= 4
  if (GDK_IS_X11_SURFACE(native)) {
    char text[32];
    std::snprintf(text, sizeof text, "x11:%lx", static_cast<unsigned long>(gdk_x11_surface_get_xid(native)));
    *parent = text;
    return Parent::kKnown;
  }
#else
  if (GDK_IS_X11_WINDOW(native)) {
    char text[32];
    std::snprintf(text, sizeof text, "x11:%lx", static_cast<unsigned long>(gdk_x11_window_get_xid(native)));
    *parent = text;
    return Parent::kKnown;
  }
#endif
#endif
#ifdef GDK_WINDOWING_WAYLAND
#if GTK_MAJOR_VERSION >= 4
  const bool wayland = GDK_IS_WAYLAND_TOPLEVEL(native);
#else
  const bool wayland = GDK_IS_WAYLAND_WINDOW(native);
#endif
  // Exported for a dialog already, or about to be: refused as a second dialog is.
  if (wayland && g_object_get_data(G_OBJECT(native), kExportedMark) != nullptr) return Parent::kBusy;
  if (wayland) {
#if GTK_MAJOR_VERSION >= 4
    const gboolean asked = gdk_wayland_toplevel_export_handle(GDK_TOPLEVEL(native), OnExported, opening, nullptr);
#else
    const gboolean asked = gdk_wayland_window_export_handle(native, OnExported, opening, nullptr);
#endif
    if (!asked) {
      DebugLine("no xdg-foreign on this display: the dialog has no parent");
      return Parent::kKnown;
    }
    g_object_set_data(G_OBJECT(native), kExportedMark, opening);
    opening->exported = static_cast<Native*>(g_object_ref(native));
    opening->exportBound = g_timeout_add(kExportBoundMs, OnExportOverdue, opening);
    return Parent::kExporting;
  }
#endif
  return Parent::kKnown;
}

// QRV_OpenLoginDialog over the window; true when endedCallback will run, once.
inline bool Open(GtkWindow* window, int normal, AutoLoginCallback resultCallback, OpenUrlCallback openUrlCallback,
                 LoginDialogEndedCallback endedCallback, void* userData) {
  auto* opening = new Opening{window, nullptr, 0, normal, resultCallback, openUrlCallback, endedCallback, userData};
  if (window != nullptr) g_object_ref(window);
  std::string parent;
  const Parent found = ParentNow(opening, &parent);
  if (found == Parent::kExporting) return true;
  const int dialog = found == Parent::kKnown ? OpenDialog(opening, parent) : 0;
  if (dialog == 0) {
    // Nothing was opened: the host hears it from the answer, not from a callback.
    opening->endedCallback = nullptr;
    Ended(0, opening);
  }
  return dialog != 0;
}

// The blocking form, on the asynchronous one: the thread's loop turns until the end.
inline int ShowOver(GtkWindow* window, int normal, AutoLoginCallback resultCallback, OpenUrlCallback openUrlCallback,
                    void* userData) {
  struct Wait {
    AutoLoginCallback resultCallback;
    OpenUrlCallback openUrlCallback;
    void* userData;
    bool ended = false;
    int shown = 0;
  } wait{resultCallback, openUrlCallback, userData};
  const auto onResult = [](SessionRecord* session, const char* error, void* data) {
    const auto* waiting = static_cast<const Wait*>(data);
    if (waiting->resultCallback != nullptr) waiting->resultCallback(session, error, waiting->userData);
  };
  const auto onOpenUrl = [](const wchar_t* url, void* data) {
    const auto* waiting = static_cast<const Wait*>(data);
    if (waiting->openUrlCallback != nullptr) waiting->openUrlCallback(url, waiting->userData);
  };
  const auto onEnded = [](int shown, void* data) {
    auto* waiting = static_cast<Wait*>(data);
    waiting->shown = shown;
    waiting->ended = true;
  };
  // The wait outlives every callback: it ends only with the dialog.
  if (!Open(window, normal, onResult, onOpenUrl, onEnded, &wait)) return 0;
  // The callbacks come through the context that is this thread's default.
  GMainContext* context = g_main_context_get_thread_default();
  while (!wait.ended) g_main_context_iteration(context, TRUE);
  return wait.shown;
}

}  // namespace detail

// QRV_OpenLoginDialog over the window (null: no parent): returns at once, true when the dialog is
// on its way and endedCallback will run, once, last; on Wayland the window is exported first and
// the dialog opens from the compositor's answer. The other callbacks get the host's userData.
inline bool OpenLoginDialog(GtkWindow* window, int normal, AutoLoginCallback resultCallback,
                            OpenUrlCallback openUrlCallback, LoginDialogEndedCallback endedCallback, void* userData) {
  return detail::Open(window, normal, resultCallback, openUrlCallback, endedCallback, userData);
}

// The dialog of QRV_ShowLoginDialogOn over the window (null: no parent), waiting for its end.
inline int ShowLoginDialog(GtkWindow* window, AutoLoginCallback resultCallback, OpenUrlCallback openUrlCallback,
                           void* userData) {
  return detail::ShowOver(window, 0, resultCallback, openUrlCallback, userData);
}

// The dialog of QRV_ShowNormalLoginDialogOn over the window (null: no parent), waiting for its end.
inline int ShowNormalLoginDialog(GtkWindow* window, AutoLoginCallback resultCallback,
                                 OpenUrlCallback openUrlCallback, void* userData) {
  return detail::ShowOver(window, 1, resultCallback, openUrlCallback, userData);
}

}  // namespace quorvault::gtk
