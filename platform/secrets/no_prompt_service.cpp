/*
 * Defines a GObject subclass of SecretService whose class setup replaces the two halves of
 * prompting, start and finish. When libsecret needs a prompt, the start reports a permission error
 * at once, and the finish hands that error back to the operation that asked.
 */
#include "platform/secrets/no_prompt_service.h"

#include <libsecret/secret.h>

extern "C" {
struct QrvNoPromptService {
  // GObject casts between a type and its parent by address, so the parent has to be the first
  // member.
  SecretService parent;
};
struct QrvNoPromptServiceClass {
  SecretServiceClass parent_class;
};
}

// Generates the get_type function and expects the two init functions below under exactly these
// names.
G_DEFINE_TYPE(QrvNoPromptService, qrv_no_prompt_service, SECRET_TYPE_SERVICE)

namespace {

// Only the asynchronous calls are used, so only their prompt needs refusing.
void RefusePrompt(SecretService* self, SecretPrompt*, const GVariantType*, GCancellable*,
                  GAsyncReadyCallback callback, gpointer userData) {
  // The refusal still completes as an asynchronous call: the callback runs from the thread's
  // default main context, and libsecret then calls the finish function as usual.
  g_task_report_new_error(self, callback, userData, reinterpret_cast<gpointer>(&RefusePrompt),
                          G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED,
                          "it would need a prompt (a locked keyring, or no default one)");
}

GVariant* FinishRefusedPrompt(SecretService*, GAsyncResult* result, GError** error) {
  // The task holds an error and no value, so this returns null and passes ownership of the error
  // to the caller.
  return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

}  // namespace

static void qrv_no_prompt_service_init(QrvNoPromptService*) {}

static void qrv_no_prompt_service_class_init(QrvNoPromptServiceClass* type) {
  SecretServiceClass* service = SECRET_SERVICE_CLASS(type);
  service->prompt_async = RefusePrompt;
  service->prompt_finish = FinishRefusedPrompt;
}

namespace platform::secrets {

GType NoPromptServiceType() { return qrv_no_prompt_service_get_type(); }

}  // namespace platform::secrets
