/*
 * Makes a dialog the child of another client's Wayland toplevel and reports when that owner goes
 * away. Import finds the compositor's importer on a private event queue, then imports the handle
 * and sets the parent on GTK's default queue. Two answers follow through GTK's loop:
 * OnImportChecked marks the handle as known, and OnDestroyed reports the owner's end only if that
 * mark is set. Their order is what tells a bad handle from a closed owner.
 */
#include "platform/window/wayland_owner.h"

#include <gdk/gdkwayland.h>
#include <wayland-client.h>

#include <cstring>

#include "xdg-foreign-unstable-v1-client-protocol.h"

namespace platform::window {
namespace {

struct Found {
  zxdg_importer_v1* importer = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
  auto* found = static_cast<Found*>(data);
  if (found->importer == nullptr && std::strcmp(interface, zxdg_importer_v1_interface.name) == 0) {
    found->importer = static_cast<zxdg_importer_v1*>(wl_registry_bind(registry, name, &zxdg_importer_v1_interface, 1));
  }
}

// The registry lives for one roundtrip only, so removals need no action, but libwayland aborts on
// an event whose listener entry is null.
void OnGlobalRemoved(void*, wl_registry*, std::uint32_t) {}

constexpr wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemoved};

}  // namespace

std::unique_ptr<WaylandOwner> WaylandOwner::Import(GtkWidget* dialog, const std::string& handle,
                                                   std::function<void()> ownerGone) {
  GdkDisplay* display = gtk_widget_get_display(dialog);
  GdkWindow* window = gtk_widget_get_window(dialog);
  if (handle.empty() || window == nullptr || !GDK_IS_WAYLAND_DISPLAY(display)) return nullptr;
  wl_surface* surface = gdk_wayland_window_get_wl_surface(window);
  wl_display* connection = gdk_wayland_display_get_wl_display(display);
  if (surface == nullptr) return nullptr;
  // The globals are read on a queue of our own, so that GTK's events wait for GTK.
  wl_event_queue* queue = wl_display_create_queue(connection);
  // Setting the queue on the wrapper leaves the shared connection on GTK's queue, while the
  // registry created through the wrapper inherits the private one.
  auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(connection));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
  wl_registry* registry = wl_display_get_registry(wrapped);
  Found found;
  wl_registry_add_listener(registry, &kRegistryListener, &found);
  wl_display_roundtrip_queue(connection, queue);
  wl_registry_destroy(registry);
  wl_proxy_wrapper_destroy(wrapped);
  // The importer inherited the private queue from the registry. It moves to the default queue
  // before that queue is destroyed, and the imported object made from it follows.
  if (found.importer != nullptr) wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(found.importer), nullptr);
  wl_event_queue_destroy(queue);
  if (found.importer == nullptr) return nullptr;

  // The rest rides on GTK's own queue: GTK's loop delivers the compositor's answers.
  std::unique_ptr<WaylandOwner> owner(new WaylandOwner(found.importer, std::move(ownerGone)));
  owner->imported_ = zxdg_importer_v1_import(found.importer, handle.c_str());
  // Static because libwayland keeps the pointer to a listener and does not copy it.
  static constexpr zxdg_imported_v1_listener kImportedListener = {OnDestroyed};
  zxdg_imported_v1_add_listener(owner->imported_, &kImportedListener, owner.get());
  zxdg_imported_v1_set_parent_of(owner->imported_, surface);
  // An unknown handle is destroyed at once, before this answer; a known one only with its owner.
  owner->importCheck_ = wl_display_sync(connection);
  static constexpr wl_callback_listener kCheckedListener = {OnImportChecked};
  wl_callback_add_listener(owner->importCheck_, &kCheckedListener, owner.get());
  wl_display_flush(connection);
  return owner;
}

WaylandOwner::~WaylandOwner() {
  // A callback still pending would otherwise be delivered with a pointer to this freed object.
  if (importCheck_ != nullptr) wl_callback_destroy(importCheck_);
  if (imported_ != nullptr) zxdg_imported_v1_destroy(imported_);
  zxdg_importer_v1_destroy(importer_);
}

void WaylandOwner::OnImportChecked(void* data, wl_callback* callback, unsigned) {
  auto* self = static_cast<WaylandOwner*>(data);
  wl_callback_destroy(callback);
  self->importCheck_ = nullptr;
  // For an unknown handle OnDestroyed has run first and cleared imported_, so this stays false and
  // no owner's end is reported; for a known one it turns true and a later OnDestroyed reports.
  self->importKnown_ = self->imported_ != nullptr;
}

void WaylandOwner::OnDestroyed(void* data, zxdg_imported_v1* imported) {
  auto* self = static_cast<WaylandOwner*>(data);
  zxdg_imported_v1_destroy(imported);
  // Cleared before the report, so that the destructor does not destroy the same proxy a second
  // time.
  self->imported_ = nullptr;
  if (self->importKnown_) self->onOwnerGone_();
}

}  // namespace platform::window
