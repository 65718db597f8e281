#pragma once

// libsecret and the GLib, GObject and GIO calls made with it, loaded the first time a secret is
// asked for: a plug-in whose settings never name the Secret Service maps none of them.
#include <libsecret/secret.h>

#include <optional>
#include <string>

namespace platform::secrets {

// Every function the Secret Service's calls use, GLib's own among them; one slot each, named as it
// is, found through libsecret, which brings the libraries it needs.
#define QRV_LIBSECRET_FUNCTIONS(X)                                                                  \
  X(secret_service_get_type)                                                                        \
  X(secret_service_open)                                                                            \
  X(secret_service_open_finish)                                                                     \
  X(secret_service_search)                                                                          \
  X(secret_service_search_finish)                                                                   \
  X(secret_service_store)                                                                           \
  X(secret_service_store_finish)                                                                    \
  X(secret_item_get_locked)                                                                         \
  X(secret_item_get_secret)                                                                         \
  X(secret_value_new)                                                                               \
  X(secret_value_get)                                                                               \
  X(secret_value_unref)                                                                             \
  X(g_object_ref)                                                                                   \
  X(g_object_unref)                                                                                 \
  X(g_type_from_name)                                                                               \
  X(g_type_register_static_simple)                                                                  \
  X(g_type_class_ref)                                                                               \
  X(g_type_class_unref)                                                                             \
  X(g_cancellable_new)                                                                              \
  X(g_cancellable_cancel)                                                                           \
  X(g_task_report_new_error)                                                                        \
  X(g_task_propagate_pointer)                                                                       \
  X(g_io_error_quark)                                                                               \
  X(g_error_free)                                                                                   \
  X(g_list_free_full)                                                                               \
  X(g_hash_table_new)                                                                               \
  X(g_hash_table_insert)                                                                            \
  X(g_hash_table_unref)                                                                             \
  X(g_str_hash)                                                                                     \
  X(g_str_equal)                                                                                    \
  X(g_main_context_new)                                                                             \
  X(g_main_context_unref)                                                                           \
  X(g_main_context_push_thread_default)                                                             \
  X(g_main_context_pop_thread_default)                                                              \
  X(g_main_context_iteration)                                                                       \
  X(g_timeout_source_new)                                                                           \
  X(g_source_set_callback)                                                                          \
  X(g_source_attach)                                                                                \
  X(g_source_destroy)                                                                               \
  X(g_source_unref)

struct LibsecretCalls {
#define QRV_LIBSECRET_SLOT(name) decltype(&::name) name = nullptr;
  QRV_LIBSECRET_FUNCTIONS(QRV_LIBSECRET_SLOT)
#undef QRV_LIBSECRET_SLOT
  // The service type that refuses every prompt; Libsecret() registers it.
  GType noPromptService = 0;
};

struct LoadedLibsecret {
  std::optional<LibsecretCalls> calls;  // none when it could not be loaded
  std::string why;                      // then: the reason
};

// The process's libsecret, loaded on the first call and kept; a later call gives the same answer.
const LoadedLibsecret& Libsecret();
// Loads the library of that soname and finds every function; Libsecret() does it once.
LoadedLibsecret LoadLibsecret(const char* soname);

}  // namespace platform::secrets
