#include "platform/secrets/no_prompt_service.h"

namespace platform::secrets {
namespace {

constexpr char kTypeName[] = "QrvNoPromptService";

// Only the asynchronous calls are used, so only their prompt needs refusing.
void RefusePrompt(SecretService* self, SecretPrompt*, const GVariantType*, GCancellable*,
                  GAsyncReadyCallback callback, gpointer userData) {
  const LibsecretCalls& calls = *Libsecret().calls;
  calls.g_task_report_new_error(self, callback, userData, reinterpret_cast<gpointer>(&RefusePrompt),
                                calls.g_io_error_quark(), G_IO_ERROR_PERMISSION_DENIED,
                                "it would need a prompt (a locked keyring, or no default one)");
}

GVariant* FinishRefusedPrompt(SecretService*, GAsyncResult* result, GError** error) {
  return static_cast<GVariant*>(Libsecret().calls->g_task_propagate_pointer(reinterpret_cast<GTask*>(result), error));
}

}  // namespace

GType NoPromptServiceType(const LibsecretCalls& calls) {
  GType type = calls.g_type_from_name(kTypeName);
  if (type == 0) {
    type = calls.g_type_register_static_simple(calls.secret_service_get_type(), kTypeName, sizeof(SecretServiceClass),
                                               nullptr, sizeof(SecretService), nullptr, static_cast<GTypeFlags>(0));
  }
  auto* service = static_cast<SecretServiceClass*>(calls.g_type_class_ref(type));
  service->prompt_async = RefusePrompt;
  service->prompt_finish = FinishRefusedPrompt;
  // A static type's class stays when its last reference goes.
  calls.g_type_class_unref(service);
  return type;
}

}  // namespace platform::secrets
