// Owns a name on the session bus and answers nothing: every method call to it is dropped, so a
// caller waits until it gives up. Prints "ready" once the name is its own, then the member of
// each call it dropped, one a line, until it is ended.
//   bus_name_holder NAME
#include <gio/gio.h>

#include <cstdio>

namespace {

GDBusMessage* DropCalls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    return message;
  }
  std::printf("%s.%s\n", g_dbus_message_get_interface(message), g_dbus_message_get_member(message));
  std::fflush(stdout);
  g_object_unref(message);
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "bus_name_holder: %s\n", error->message);
    return 1;
  }
  g_dbus_connection_add_filter(bus, DropCalls, nullptr, nullptr);
  constexpr guint32 kDoNotQueue = 4;
  constexpr guint32 kPrimaryOwner = 1;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", argv[1], kDoNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, &error);
  guint32 owned = 0;
  if (reply != nullptr) g_variant_get(reply, "(u)", &owned);
  if (owned != kPrimaryOwner) {
    std::fprintf(stderr, "bus_name_holder: %s is not ours\n", argv[1]);
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
