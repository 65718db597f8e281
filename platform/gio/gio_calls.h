#pragma once

// GIO and the GLib and GObject calls made with it, loaded the first time a feature needs them,
// not with the plug-in: GIO brings GLib, GObject, GModule and the mount and SELinux libraries into
// every host, for links few sign-ins follow and a proxy lookup a host without GLib may never need.
// A host that has GIO already gets its own copy back, with the host's settings and resolvers.
#include <gio/gio.h>

namespace platform::gio {

#define QRV_GIO_FUNCTIONS(X)          \
  X(g_app_info_launch_default_for_uri) \
  X(g_proxy_resolver_get_default)      \
  X(g_proxy_resolver_lookup)           \
  X(g_cancellable_new)                 \
  X(g_cancellable_cancel)              \
  X(g_type_name_from_instance)         \
  X(g_object_unref)                    \
  X(g_strfreev)                        \
  X(g_error_free)

struct GioCalls {
#define QRV_GIO_SLOT(name) decltype(&::name) name = nullptr;
  QRV_GIO_FUNCTIONS(QRV_GIO_SLOT)
#undef QRV_GIO_SLOT
};

// The process's GIO, loaded on the first call and kept; null when it cannot be loaded or lacks
// one of the calls. Safe from any thread.
const GioCalls* Gio();

}  // namespace platform::gio
