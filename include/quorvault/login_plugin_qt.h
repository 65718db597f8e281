#pragma once

// The sign-in dialog over a Qt widget's window, Qt 5 or Qt 6, in one call. Header only: the host
// compiles it with its own Qt, and the library itself links no toolkit. Under the xcb platform
// the parent is the window's X11 id (winId()). Under Wayland Qt exports no handle of its
// windows, so the adapter exports the window's toplevel itself through xdg-foreign, on Qt's own
// connection to the compositor; that needs Qt's platform interface (the host links
// Qt6::GuiPrivate, which carries <qpa/qplatformnativeinterface.h>) and wayland-client. Built
// without them, or defining QUORVAULT_QT_NO_WAYLAND_EXPORT, the dialog has no parent under
// Wayland, as on any other platform. The window's device pixel ratio goes with the parent text,
// so that the dialog is drawn at its scale.
//
//   quorvault::qt::OpenLoginDialog(this, 0, OnResult, OnOpenUrl, OnEnded, &host);
//   quorvault::qt::ShowLoginDialog(this, OnResult, OnOpenUrl, &host);  // blocking, in a loop of Qt's

#include <QEventLoop>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#if !defined(QUORVAULT_QT_NO_WAYLAND_EXPORT) && __has_include(<qpa/qplatformnativeinterface.h>) && \
    __has_include(<wayland-client.h>)
#define QUORVAULT_QT_WAYLAND_EXPORT 1
#include <poll.h>
#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>

#include <chrono>
#include <cstring>
#else
#define QUORVAULT_QT_WAYLAND_EXPORT 0
#endif

#include "quorvault/login_plugin.h"

namespace quorvault::qt {
namespace detail {

// The plug-in's own debug line, for what only the adapter knows.
inline void DebugLine(const char* line) {
  const char* wanted = std::getenv("QRV_DEBUG_OUTPUT");
  if (wanted != nullptr && *wanted != '\0') std::fprintf(stderr, "quorvault-login: %s\n", line);
}

#if QUORVAULT_QT_WAYLAND_EXPORT
namespace xdg_foreign {

// The exporter and the exported handle of xdg-foreign, both versions, as the protocol's XML
// describes them; Qt offers no client side of them.
inline const wl_interface* kNoTypes[] = {nullptr};
inline const wl_message kExportedRequests[] = {{"destroy", "", kNoTypes}};
inline const wl_message kExportedEvents[] = {{"handle", "s", kNoTypes}};
inline const wl_interface kExportedV1 = {"zxdg_exported_v1", 1, 1, kExportedRequests, 1, kExportedEvents};
inline const wl_interface kExportedV2 = {"zxdg_exported_v2", 1, 1, kExportedRequests, 1, kExportedEvents};
inline const wl_interface* kExportV1Types[] = {&kExportedV1, &wl_surface_interface};
inline const wl_interface* kExportV2Types[] = {&kExportedV2, &wl_surface_interface};
inline const wl_message kExporterV1Requests[] = {{"destroy", "", kNoTypes}, {"export", "no", kExportV1Types}};
inline const wl_message kExporterV2Requests[] = {{"destroy", "", kNoTypes},
                                                 {"export_toplevel", "no", kExportV2Types}};
inline const wl_interface kExporterV1 = {"zxdg_exporter_v1", 1, 2, kExporterV1Requests, 0, nullptr};
inline const wl_interface kExporterV2 = {"zxdg_exporter_v2", 1, 2, kExporterV2Requests, 0, nullptr};
// Both versions number their requests and their one event alike.
inline constexpr uint32_t kDestroy = 0;
inline constexpr uint32_t kExport = 1;
struct ExportedListener {
  void (*handle)(void* data, wl_proxy* exported, const char* handle);
};

}  // namespace xdg_foreign

// The window's toplevel exported to the compositor while a dialog is over it. Its objects live on
// an event queue of their own on the host's connection, so that Qt never dispatches their events
// and the host's loop is free of them; the export's end is flushed at once, so that the
// compositor ends the program's import of it without waiting for Qt's next turn.
class WaylandExport {
 public:
  // The compositor answers within a millisecond; a compositor that does not is given this long.
  static constexpr std::chrono::milliseconds kAnswerBound{1000};

  // The window's export with its handle, or null when the platform, the compositor or the window
  // gives none.
  static std::unique_ptr<WaylandExport> Of(QWindow* window) {
    if (window == nullptr || QGuiApplication::platformName() != QStringLiteral("wayland")) return nullptr;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (native == nullptr) return nullptr;
    auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    auto* surface = static_cast<wl_surface*>(native->nativeResourceForWindow("surface", window));
    if (display == nullptr || surface == nullptr) return nullptr;
    std::unique_ptr<WaylandExport> exported(new WaylandExport(display));
    if (!exported->Export(surface)) return nullptr;
    return exported;
  }

  ~WaylandExport() {
    if (exported_ != nullptr) {
      wl_proxy_marshal_flags(exported_, xdg_foreign::kDestroy, nullptr, wl_proxy_get_version(exported_),
                             WL_MARSHAL_FLAG_DESTROY);
    }
    if (exporter_ != nullptr) {
      wl_proxy_marshal_flags(exporter_, xdg_foreign::kDestroy, nullptr, wl_proxy_get_version(exporter_),
                             WL_MARSHAL_FLAG_DESTROY);
    }
    if (registry_ != nullptr) wl_registry_destroy(registry_);
    if (sync_ != nullptr) wl_callback_destroy(sync_);
    if (wrapper_ != nullptr) wl_proxy_wrapper_destroy(wrapper_);
    if (queue_ != nullptr) wl_event_queue_destroy(queue_);
    wl_display_flush(display_);
  }
  WaylandExport(const WaylandExport&) = delete;
  WaylandExport& operator=(const WaylandExport&) = delete;

  const std::string& handle() const { return handle_; }

 private:
  explicit WaylandExport(wl_display* display) : display_(display) {}

  bool Export(wl_surface* surface) {
    queue_ = wl_display_create_queue(display_);
    if (queue_ == nullptr) return false;
    wrapper_ = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
    if (wrapper_ == nullptr) return false;
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper_), queue_);
    const auto deadline = std::chrono::steady_clock::now() + kAnswerBound;

    // The globals, up to the answer of a sync sent after the registry's request.
    registry_ = wl_display_get_registry(wrapper_);
    static constexpr wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemoved};
    wl_registry_add_listener(registry_, &kRegistryListener, this);
    sync_ = wl_display_sync(wrapper_);
    static constexpr wl_callback_listener kSyncListener = {OnSynced};
    wl_callback_add_listener(sync_, &kSyncListener, this);
    if (!DispatchUntil(synced_, deadline)) return false;
    if (exporterName_ == 0) {
      DebugLine("no xdg-foreign on this display: the dialog has no parent");
      return false;
    }

    const wl_interface* exported = exporterVersion_ == 2 ? &xdg_foreign::kExportedV2 : &xdg_foreign::kExportedV1;
    exporter_ = static_cast<wl_proxy*>(wl_registry_bind(
        registry_, exporterName_, exporterVersion_ == 2 ? &xdg_foreign::kExporterV2 : &xdg_foreign::kExporterV1, 1));
    exported_ = wl_proxy_marshal_flags(exporter_, xdg_foreign::kExport, exported, 1, 0, nullptr, surface);
    if (exported_ == nullptr) return false;
    static constexpr xdg_foreign::ExportedListener kExportedListener = {OnHandle};
    // libwayland takes a listener as a table of functions, which it only reads.
    auto* listener = const_cast<xdg_foreign::ExportedListener*>(&kExportedListener);
    wl_proxy_add_listener(exported_, reinterpret_cast<void (**)(void)>(listener), this);
    return DispatchUntil(answered_, deadline) && !handle_.empty();
  }

  // Dispatches the export's queue until done, reading the connection as its other readers do
  // (Qt reads it on a thread of its own); false past the deadline or on a broken connection.
  bool DispatchUntil(const bool& done, std::chrono::steady_clock::time_point deadline) {
    while (!done) {
      while (wl_display_prepare_read_queue(display_, queue_) != 0) {
        if (wl_display_dispatch_queue_pending(display_, queue_) < 0) return false;
        if (done) return true;
      }
      wl_display_flush(display_);
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd readable{wl_display_get_fd(display_), POLLIN, 0};
      if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
        wl_display_cancel_read(display_);
        if (left.count() <= 0) return false;
        continue;
      }
      if (wl_display_read_events(display_) < 0) return false;
      if (wl_display_dispatch_queue_pending(display_, queue_) < 0) return false;
    }
    return true;
  }

  static void OnGlobal(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t) {
    auto* self = static_cast<WaylandExport*>(data);
    // The second version where the compositor offers it, else the first.
    if (std::strcmp(interface, xdg_foreign::kExporterV2.name) == 0) {
      self->exporterName_ = name;
      self->exporterVersion_ = 2;
    } else if (std::strcmp(interface, xdg_foreign::kExporterV1.name) == 0 && self->exporterVersion_ != 2) {
      self->exporterName_ = name;
      self->exporterVersion_ = 1;
    }
  }
  static void OnGlobalRemoved(void*, wl_registry*, uint32_t) {}
  static void OnSynced(void* data, wl_callback* callback, uint32_t) {
    auto* self = static_cast<WaylandExport*>(data);
    wl_callback_destroy(callback);
    self->sync_ = nullptr;
    self->synced_ = true;
  }
  static void OnHandle(void* data, wl_proxy*, const char* handle) {
    auto* self = static_cast<WaylandExport*>(data);
    self->handle_ = handle != nullptr ? handle : "";
    self->answered_ = true;
  }

  wl_display* display_;
  wl_event_queue* queue_ = nullptr;
  wl_display* wrapper_ = nullptr;  // the display on the export's queue
  wl_registry* registry_ = nullptr;
  wl_callback* sync_ = nullptr;
  wl_proxy* exporter_ = nullptr;
  wl_proxy* exported_ = nullptr;
  uint32_t exporterName_ = 0;
  int exporterVersion_ = 0;
  bool synced_ = false;
  bool answered_ = false;
  std::string handle_;
};
#else
// Built without Qt's platform interface: nothing is exported.
class WaylandExport {
 public:
  static std::unique_ptr<WaylandExport> Of(QWindow*) { return nullptr; }
  const std::string& handle() const { return handle_; }

 private:
  std::string handle_;
};
#endif

// The window's device pixel ratio, leading its parent text so that the dialog takes its scale
// (written without the locale, which may use a decimal comma).
inline std::string ScaleOf(QWidget* widget) {
  char ratio[16];
  const auto written = std::to_chars(ratio, ratio + sizeof ratio, widget->window()->devicePixelRatioF(),
                                     std::chars_format::fixed, 4);
  return written.ec == std::errc() ? "scale=" + std::string(ratio, written.ptr) + ";" : "";
}

// The parent text of the widget's window: its X11 id under xcb, the export's handle under
// Wayland, else only its scale.
inline std::string ParentOf(QWidget* widget, const WaylandExport* exported) {
  if (widget == nullptr) return {};
  const std::string scale = ScaleOf(widget);
  if (exported != nullptr) return scale + "wayland:" + exported->handle();
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) return scale;
  char text[32];
  std::snprintf(text, sizeof text, "x11:%llx", static_cast<unsigned long long>(widget->window()->winId()));
  return scale + text;
}

inline std::unique_ptr<WaylandExport> ExportOf(QWidget* widget) {
  return widget != nullptr ? WaylandExport::Of(widget->window()->windowHandle()) : nullptr;
}

// One dialog opened on Qt's loop: the plug-in's descriptor watched by Qt's own notifier, so the
// dialog runs under any Qt event dispatcher, GLib's or Qt's own; under Wayland the window's
// export, ended with the window when that goes first. All gone at the end.
struct Opening {
  QSocketNotifier* notifier = nullptr;
  AutoLoginCallback resultCallback = nullptr;
  OpenUrlCallback openUrlCallback = nullptr;
  LoginDialogEndedCallback endedCallback = nullptr;
  void* userData = nullptr;
  void* endedData = nullptr;  // the host's userData, or the blocking form's wait
  std::unique_ptr<WaylandExport> exported;
  QMetaObject::Connection ownerGone;
};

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
  // The end may come from the notifier's own signal: it goes once that has returned.
  if (opening->notifier != nullptr) {
    opening->notifier->setEnabled(false);
    opening->notifier->deleteLater();
  }
  QObject::disconnect(opening->ownerGone);
  const LoginDialogEndedCallback ended = opening->endedCallback;
  void* endedData = opening->endedData;
  delete opening;
  if (ended != nullptr) ended(shown, endedData);
}

// QRV_OpenLoginDialog over the widget's window: endedCallback gets endedData, the others userData.
inline bool Open(QWidget* widget, int normal, AutoLoginCallback resultCallback, OpenUrlCallback openUrlCallback,
                 LoginDialogEndedCallback endedCallback, void* userData, void* endedData) {
  auto* opening = new Opening{nullptr, resultCallback, openUrlCallback, endedCallback, userData, endedData,
                              ExportOf(widget), {}};
  if (QRV_OpenLoginDialog(ParentOf(widget, opening->exported.get()).c_str(), normal, Result, OpenUrl, Ended,
                          opening) == 0) {
    delete opening;
    return false;
  }
  if (opening->exported != nullptr) {
    // The window goes before the dialog: its export goes with it at once, which ends the dialog.
    opening->ownerGone = QObject::connect(widget->window()->windowHandle(), &QObject::destroyed,
                                          [opening] { opening->exported.reset(); });
  }
  opening->notifier = new QSocketNotifier(QRV_LoginDialogDescriptor(), QSocketNotifier::Read);
  QObject::connect(opening->notifier, &QSocketNotifier::activated, [] { QRV_DispatchLoginDialog(); });
  return true;
}

// The blocking form, on the asynchronous one: Qt's own loop turns until the end, so that the
// host's windows repaint and its requests reach the display meanwhile (under Wayland the end of
// the owner's window among them, which ends the dialog).
inline int ShowOver(QWidget* widget, int normal, AutoLoginCallback resultCallback, OpenUrlCallback openUrlCallback,
                    void* userData) {
  struct Wait {
    QEventLoop loop;
    bool ended = false;
    int shown = 0;
  } wait;
  const auto onEnded = [](int shown, void* data) {
    auto* waiting = static_cast<Wait*>(data);
    waiting->shown = shown;
    waiting->ended = true;
    waiting->loop.quit();
  };
  // The wait outlives every callback: it ends only with the dialog.
  if (!Open(widget, normal, resultCallback, openUrlCallback, onEnded, userData, &wait)) return 0;
  if (!wait.ended) wait.loop.exec();
  return wait.shown;
}

}  // namespace detail

// QRV_OpenLoginDialog over the widget's window (null: no parent): returns at once, true when the
// dialog is on its way and endedCallback will run, once, last, from Qt's loop.
inline bool OpenLoginDialog(QWidget* widget, int normal, AutoLoginCallback resultCallback,
                            OpenUrlCallback openUrlCallback, LoginDialogEndedCallback endedCallback, void* userData) {
  return detail::Open(widget, normal, resultCallback, openUrlCallback, endedCallback, userData, userData);
}

// The dialog of QRV_ShowLoginDialogOn over the widget's window (null: no parent), waiting for
// its end in a loop of Qt's.
inline int ShowLoginDialog(QWidget* widget, AutoLoginCallback resultCallback, OpenUrlCallback openUrlCallback,
                           void* userData) {
  return detail::ShowOver(widget, 0, resultCallback, openUrlCallback, userData);
}

// The dialog of QRV_ShowNormalLoginDialogOn over the widget's window (null: no parent), waiting
// for its end in a loop of Qt's.
inline int ShowNormalLoginDialog(QWidget* widget, AutoLoginCallback resultCallback, OpenUrlCallback openUrlCallback,
                                 void* userData) {
  return detail::ShowOver(widget, 1, resultCallback, openUrlCallback, userData);
}

}  // namespace quorvault::qt
