#pragma once

// The sign-in dialog over a GTK window, GTK 3 or GTK 4, in one call. Header only: the host
// compiles it with its own GTK, and the library itself links no toolkit. On X11 the parent is
// the window's X11 id; on Wayland the window's toplevel is exported through xdg-foreign for the
// call and unexported after it; on another backend there is no parent.
//
//   quorvault::gtk::ShowLoginDialog(GTK_WINDOW(window), OnResult, OnOpenUrl, &host);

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
#include <string>

#include "quorvault/login_plugin.h"

namespace quorvault::gtk {
namespace detail {

// The compositor answers an export on the main context; this long at most.
inline constexpr gint64 kExportBoundUs = 5 * G_USEC_PER_SEC;

struct Exported {
  std::string handle;
  bool answered = false;
};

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

inline void OnExported(Exporter*, const char* handle, gpointer data) {
  auto* exported = static_cast<Exported*>(data);
  if (handle != nullptr) exported->handle = handle;
  exported->answered = true;
}

// The window's parent text for the call; *waylandNative is set when a handle was exported.
inline std::string ParentOf(GtkWindow* window, Native** waylandNative) {
  *waylandNative = nullptr;
  Native* native = window != nullptr ? NativeOf(window) : nullptr;
  if (native == nullptr) return {};
#ifdef GDK_WINDOWING_X11
#if GTK_MAJOR_VERSION >= 4
  if (GDK_IS_X11_SURFACE(native)) {
    char text[32];
    std::snprintf(text, sizeof text, "x11:%lx", static_cast<unsigned long>(gdk_x11_surface_get_xid(native)));
    return text;
  }
#else
  if (GDK_IS_X11_WINDOW(native)) {
    char text[32];
    std::snprintf(text, sizeof text, "x11:%lx", static_cast<unsigned long>(gdk_x11_window_get_xid(native)));
    return text;
  }
#endif
#endif
#ifdef GDK_WINDOWING_WAYLAND
#if GTK_MAJOR_VERSION >= 4
  const bool wayland = GDK_IS_WAYLAND_TOPLEVEL(native);
#else
  const bool wayland = GDK_IS_WAYLAND_WINDOW(native);
#endif
  if (wayland) {
    Exported exported;
#if GTK_MAJOR_VERSION >= 4
    const gboolean asked = gdk_wayland_toplevel_export_handle(GDK_TOPLEVEL(native), OnExported, &exported, nullptr);
#else
    const gboolean asked = gdk_wayland_window_export_handle(native, OnExported, &exported, nullptr);
#endif
    const gint64 deadline = g_get_monotonic_time() + kExportBoundUs;
    while (asked && !exported.answered && g_get_monotonic_time() < deadline) {
      g_main_context_iteration(nullptr, TRUE);
    }
    if (!asked) return {};
    *waylandNative = native;
    return exported.handle.empty() ? std::string() : "wayland:" + exported.handle;
  }
#endif
  return {};
}

inline void Unexport(Native* waylandNative) {
#ifdef GDK_WINDOWING_WAYLAND
  if (waylandNative == nullptr) return;
#if GTK_MAJOR_VERSION >= 4
  gdk_wayland_toplevel_unexport_handle(GDK_TOPLEVEL(waylandNative));
#else
  gdk_wayland_window_unexport_handle(waylandNative);
#endif
#else
  (void)waylandNative;
#endif
}

// The window's scale leads its parent text, for a window whose scale is not the display's.
inline std::string ScaleOf(GtkWindow* window) {
  if (window == nullptr) return {};
  return "scale=" + std::to_string(gtk_widget_get_scale_factor(GTK_WIDGET(window))) + ";";
}

template <typename Show>
int ShowOver(GtkWindow* window, Show show) {
  Native* waylandNative = nullptr;
  const std::string parent = ScaleOf(window) + ParentOf(window, &waylandNative);
  const int shown = show(parent.c_str());
  Unexport(waylandNative);
  return shown;
}

}  // namespace detail

// QRV_ShowLoginDialogOn over the window (null: no parent).
inline int ShowLoginDialog(GtkWindow* window, AutoLoginCallback resultCallback, OpenUrlCallback openUrlCallback,
                           void* userData) {
  return detail::ShowOver(window, [&](const char* parent) {
    return QRV_ShowLoginDialogOn(resultCallback, openUrlCallback, userData, parent);
  });
}

// QRV_ShowNormalLoginDialogOn over the window (null: no parent).
inline int ShowNormalLoginDialog(GtkWindow* window, AutoLoginCallback resultCallback,
                                 OpenUrlCallback openUrlCallback, void* userData) {
  return detail::ShowOver(window, [&](const char* parent) {
    return QRV_ShowNormalLoginDialogOn(resultCallback, openUrlCallback, userData, parent);
  });
}

}  // namespace quorvault::gtk
