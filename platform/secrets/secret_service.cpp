#include "platform/secrets/secret_service.h"

#include <iterator>
#include <memory>

#include "platform/secrets/libsecret_calls.h"
#include "platform/secrets/private_loop.h"

namespace platform::secrets {
namespace {

// Each owner frees through the loaded library's own function.
struct ObjectUnref {
  const LibsecretCalls* calls;
  void operator()(gpointer object) const { calls->g_object_unref(object); }
};
template <typename T>
using Owned = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
  const LibsecretCalls* calls;
  void operator()(GError* error) const { calls->g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

struct ValueUnref {
  const LibsecretCalls* calls;
  void operator()(SecretValue* value) const { calls->secret_value_unref(value); }
};
using Value = std::unique_ptr<SecretValue, ValueUnref>;

struct ItemsFree {
  const LibsecretCalls* calls;
  void operator()(GList* items) const { calls->g_list_free_full(items, calls->g_object_unref); }
};
using Items = std::unique_ptr<GList, ItemsFree>;

// The query in libsecret's terms; its texts stay the query's own.
class Schema {
 public:
  Schema(const LibsecretCalls& calls, const SecretQuery& query)
      : calls_(calls), attributes_(calls.g_hash_table_new(calls.g_str_hash, calls.g_str_equal)) {
    schema_.name = query.schema.c_str();
    schema_.flags = SECRET_SCHEMA_NONE;
    size_t count = 0;
    for (const auto& [name, value] : query.attributes) {
      // The last place stays empty: it ends the list. More attributes fail libsecret's check.
      if (count + 1 < std::size(schema_.attributes)) {
        schema_.attributes[count++] = {name.c_str(), SECRET_SCHEMA_ATTRIBUTE_STRING};
      }
      calls_.g_hash_table_insert(attributes_, const_cast<char*>(name.c_str()), const_cast<char*>(value.c_str()));
    }
  }
  ~Schema() { calls_.g_hash_table_unref(attributes_); }
  Schema(const Schema&) = delete;
  Schema& operator=(const Schema&) = delete;

  const SecretSchema* Get() const { return &schema_; }
  GHashTable* Attributes() const { return attributes_; }

 private:
  const LibsecretCalls& calls_;
  SecretSchema schema_{};
  GHashTable* attributes_;
};

std::string Why(const char* step, const PrivateLoop& loop, const GError* error) {
  // Asked first, since a call cut off by the timer reports only that it was cancelled, which would
  // hide the real cause.
  if (loop.DeadlinePassed()) return std::string(step) + ": no answer in the time allowed";
  return std::string(step) + ": " + (error != nullptr ? error->message : "no reason given");
}

Owned<GAsyncResult> Answered(PrivateLoop& loop) { return {loop.Wait(), {&loop.Calls()}}; }

// A connection of its own with a session for the secrets' transfer; null, with the error, when the
// service cannot be reached.
Owned<SecretService> OpenService(PrivateLoop& loop, Error& error) {
  const LibsecretCalls& calls = loop.Calls();
  calls.secret_service_open(calls.noPromptService, nullptr, SECRET_SERVICE_OPEN_SESSION, loop.Cancellable(),
                            &PrivateLoop::OnReady, &loop);
  GError* raw = nullptr;
  Owned<SecretService> service(calls.secret_service_open_finish(Answered(loop).get(), &raw), {&calls});
  error.reset(raw);
  return service;
}

}  // namespace

LookupResult Lookup(const SecretQuery& query, Deadline deadline) {
  const LoadedLibsecret& library = Libsecret();
  if (!library.calls) return {Answer::kUnavailable, {}, library.why};
  const LibsecretCalls& calls = *library.calls;
  PrivateLoop loop(calls, deadline);
  Error error(nullptr, {&calls});
  const Owned<SecretService> service = OpenService(loop, error);
  if (!service) return {Answer::kUnavailable, {}, Why("cannot reach the Secret Service", loop, error.get())};

  const Schema schema(calls, query);
  // Without SECRET_SEARCH_UNLOCK: a locked item is reported as such, never unlocked.
  calls.secret_service_search(service.get(), schema.Get(), schema.Attributes(), SECRET_SEARCH_LOAD_SECRETS,
                              loop.Cancellable(), &PrivateLoop::OnReady, &loop);
  GError* raw = nullptr;
  const Items items(calls.secret_service_search_finish(service.get(), Answered(loop).get(), &raw), {&calls});
  error.reset(raw);
  if (error) return {Answer::kUnavailable, {}, Why("cannot search the Secret Service", loop, error.get())};
  if (!items) return {Answer::kNotFound, {}, {}};

  auto* item = static_cast<SecretItem*>(items->data);
  if (calls.secret_item_get_locked(item)) return {Answer::kUnavailable, {}, "the keyring that holds it is locked"};
  const Value value(calls.secret_item_get_secret(item), {&calls});
  if (!value) return {Answer::kUnavailable, {}, "its secret could not be read"};
  gsize length = 0;
  const gchar* bytes = calls.secret_value_get(value.get(), &length);
  return {Answer::kFound, std::string(bytes, length), {}};
}

StoreResult Store(const SecretQuery& query, const std::string& label, const std::string& secret,
                  Deadline deadline) {
  const LoadedLibsecret& library = Libsecret();
  if (!library.calls) return {false, library.why};
  const LibsecretCalls& calls = *library.calls;
  PrivateLoop loop(calls, deadline);
  Error error(nullptr, {&calls});
  const Owned<SecretService> service = OpenService(loop, error);
  if (!service) return {false, Why("cannot reach the Secret Service", loop, error.get())};

  const Schema schema(calls, query);
  const Value value(calls.secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"),
                    {&calls});
  calls.secret_service_store(service.get(), schema.Get(), schema.Attributes(), SECRET_COLLECTION_DEFAULT,
                             label.c_str(), value.get(), loop.Cancellable(), &PrivateLoop::OnReady, &loop);
  GError* raw = nullptr;
  const bool stored = calls.secret_service_store_finish(service.get(), Answered(loop).get(), &raw) != FALSE;
  error.reset(raw);
  if (!stored) return {false, Why("cannot store in the Secret Service", loop, error.get())};
  return {true, {}};
}

}  // namespace platform::secrets
