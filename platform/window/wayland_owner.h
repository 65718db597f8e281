#pragma once

// A dialog's surface made the child of another client's Wayland toplevel, named by the handle
// that client exported through xdg-foreign; the end of the owner (the compositor's `destroyed`
// for the imported handle) is reported. A handle the compositor does not know leaves the dialog
// a window of its own.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

struct wl_callback;
struct zxdg_importer_v1;
struct zxdg_imported_v1;

namespace platform::window {

class WaylandOwner {
 public:
  // Null when the dialog's display is not Wayland, its surface is not shown yet, or the
  // compositor offers no xdg-foreign. ownerGone is called on the UI thread at most once.
  static std::unique_ptr<WaylandOwner> Import(GtkWidget* dialog, const std::string& handle,
                                              std::function<void()> ownerGone);
  ~WaylandOwner();
  WaylandOwner(const WaylandOwner&) = delete;
  WaylandOwner& operator=(const WaylandOwner&) = delete;

 private:
  WaylandOwner(zxdg_importer_v1* importer, std::function<void()> ownerGone)
      : importer_(importer), onOwnerGone_(std::move(ownerGone)) {}
  static void OnDestroyed(void* self, zxdg_imported_v1* imported);
  static void OnImportChecked(void* self, wl_callback* callback, unsigned serial);

  zxdg_importer_v1* importer_;
  zxdg_imported_v1* imported_ = nullptr;
  wl_callback* importCheck_ = nullptr;  // answered once the compositor has read the import
  bool importKnown_ = false;            // the compositor took the handle
  std::function<void()> onOwnerGone_;
};

}  // namespace platform::window
