#include "platform/gio/gio_calls.h"

#include <optional>

#include "platform/library/module.h"

namespace platform::gio {

const GioCalls* Gio() {
  static const std::optional<GioCalls> gio = []() -> std::optional<GioCalls> {
    // Kept loaded for good: the types GIO registers with GObject outlive any unload.
    const library::Module module = library::Module::LoadSystemLibrary("libgio-2.0.so.0");
    if (!module.IsLoaded()) return std::nullopt;
    GioCalls calls;
#define QRV_GIO_RESOLVE(name) \
  if (!module.Resolve(#name, calls.name)) return std::nullopt;
    QRV_GIO_FUNCTIONS(QRV_GIO_RESOLVE)
#undef QRV_GIO_RESOLVE
    return calls;
  }();
  return gio ? &*gio : nullptr;
}

}  // namespace platform::gio
