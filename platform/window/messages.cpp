/*
 * Carries messages to window handlers and runs modal dialogs on nested GLib loops. SendMessage
 * calls the handler at once on the calling thread, while PostMessage and InvalidateWindow queue a
 * heap copy that the default main context delivers later. Windows travel as handles and are looked
 * up again on delivery, so one destroyed in between is skipped. RunModal blocks in its loop until
 * EndModal stores a code and quits it; the modal stack tracks the dialogs being run.
 */
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/threads/handover.h"
#include "platform/window/icon.h"
#include "platform/window/window_table.h"

namespace platform::window {
namespace {

struct Posted {
  Handle window;
  Message message;
};

void DeliverPosted(const Posted& posted) {
  SendMessage(posted.window, posted.message);  // a window gone by now answers nothing
}

void DeliverRepaint(const Handle& window) {
  if (const auto entry = FindEntry(window)) gtk_widget_queue_draw(entry->widget);
}

// An idle source on the default context is always queued, never run on the calling thread,
// and same-priority sources run in the order they were attached.
template <typename T, void (*Deliver)(const T&)>
void QueueOnUiThread(T* data) {
  GSource* source = g_idle_source_new();
  // Idle sources start at a lower priority, which would let a steady flow of events hold posted
  // messages back.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer p) {
        threads::TakeFromAnotherThread(p);
        Deliver(*static_cast<const T*>(p));
        return G_SOURCE_REMOVE;
      },
      data, [](gpointer p) { delete static_cast<T*>(p); });
  // Publishing comes before attaching, because from then on the UI thread may run the callback and
  // delete the data.
  threads::PublishToAnotherThread(data);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

std::function<void(Handle)>& ModalRunObserver() {
  static std::function<void(Handle)> observer;
  return observer;
}

std::vector<Handle>& ModalStack() {
  static std::vector<Handle> stack;  // UI thread only
  return stack;
}

}  // namespace

std::intptr_t SendMessage(Handle window, const Message& message) {
  const auto entry = FindEntry(window);
  if (!entry) return 0;
  if (!entry->handler) return DefaultMessageHandling(window, message);
  const MessageHandler handler = entry->handler;  // survives a handler that destroys the window
  return handler(message);
}

std::intptr_t DefaultMessageHandling(Handle window, const Message& message) {
  const auto entry = FindEntry(window);
  if (!entry) return 0;
  switch (message.id) {
    case kWmClose:
      // EndModal finds the loop through the window's entry, so it runs before the window is
      // destroyed. A RunModal closed this way returns 2.
      EndModal(window, 2);
      DestroyWindow(window);
      return 0;
    case kWmSetIcon: {
      // Only the pointer travels in the message, so a posted icon must stay alive until delivery.
      const auto* icon = reinterpret_cast<const Icon*>(message.lParam);
      if (icon != nullptr && *icon && GTK_IS_WINDOW(entry->widget)) {
        gtk_window_set_icon(GTK_WINDOW(entry->widget), GDK_PIXBUF(icon->Native()));
      }
      return 0;
    }
    default:
      return 0;
  }
}

bool PostMessage(Handle window, const Message& message) {
  if (!IsWindow(window)) return false;
  QueueOnUiThread<Posted, DeliverPosted>(new Posted{window, message});
  return true;
}

bool PostClose(Handle window) { return PostMessage(window, Message{kWmClose, 0, 0}); }

void InvalidateWindow(Handle window) {
  if (IsWindow(window)) QueueOnUiThread<Handle, DeliverRepaint>(new Handle{window});
}

std::intptr_t RunModal(Handle dialog) {
  const auto entry = FindEntry(dialog);
  // A dialog already in a modal run is refused with 0, since its entry has room for one loop.
  if (!entry || !GTK_IS_WINDOW(entry->widget) || entry->modalLoop != nullptr) return 0;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  entry->modalLoop = loop;
  entry->modalCode = 0;
  gtk_window_set_modal(GTK_WINDOW(entry->widget), TRUE);
  gtk_widget_show(entry->widget);
  ModalStack().push_back(dialog);
  if (ModalRunObserver()) {
    // Inside the loop, so that what the observer does ends the run as it would from a handler.
    auto* observed = new Handle(dialog);
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          // Asked again because the observer may have been cleared since this was queued.
          if (ModalRunObserver()) ModalRunObserver()(*static_cast<Handle*>(data));
          return G_SOURCE_REMOVE;
        },
        observed, [](gpointer data) { delete static_cast<Handle*>(data); });
  }
  g_main_loop_run(loop);
  std::erase(ModalStack(), dialog);
  entry->modalLoop = nullptr;
  g_main_loop_unref(loop);
  // A handler may have destroyed the window during the loop, so the widget is touched only if the
  // window still exists.
  if (IsWindow(dialog)) gtk_window_set_modal(GTK_WINDOW(entry->widget), FALSE);
  return entry->modalCode;
}

void EndModal(Handle dialog, std::intptr_t code) {
  const auto entry = FindEntry(dialog);
  if (!entry || entry->modalLoop == nullptr) return;
  entry->modalCode = code;
  // This only asks the loop to stop. If a nested dialog is still running, the outer RunModal
  // returns after the nested one has.
  g_main_loop_quit(entry->modalLoop);
}

void SetModalRunObserver(std::function<void(Handle dialog)> observer) {
  ModalRunObserver() = std::move(observer);
}

bool SaveWindowPicture(Handle window, const std::string& pngPath) {
  const auto entry = FindEntry(window);
  if (!entry) return false;
  GdkWindow* native = gtk_widget_get_window(entry->widget);
  // A widget that has not been realized has no GdkWindow to read from.
  if (native == nullptr) return false;
  GdkPixbuf* picture = gdk_pixbuf_get_from_window(native, 0, 0, gdk_window_get_width(native),
                                                  gdk_window_get_height(native));
  if (picture == nullptr) return false;
  const gboolean saved = gdk_pixbuf_save(picture, pngPath.c_str(), "png", nullptr, nullptr);
  g_object_unref(picture);
  return saved == TRUE;
}

Handle ActiveModalWindow() { return ModalStack().empty() ? 0 : ModalStack().back(); }

}  // namespace platform::window
