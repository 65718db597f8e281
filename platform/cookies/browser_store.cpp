#include "platform/cookies/browser_store.h"

#include <libsoup/soup.h>

#include <memory>

#include "platform/browser/browser_context.h"
#include "platform/window/gtk_text.h"
#include "platform/window/ui.h"

namespace platform::cookies {
namespace {

using window::FromUtf8;
using window::ToUtf8;

// The store's calls finish on the main context; past this bound the answer counts as failed.
constexpr int kStoreTimeoutMs = 10000;

// The done flag is kept apart from the value because false or an empty list is also what an
// unfinished call holds.
template <typename T>
struct Pending {
  bool done = false;
  T value{};
};

// Held by both the waiter and the callback, so a callback that comes after the waiter gave up
// still writes into live memory.
template <typename T>
using PendingPtr = std::shared_ptr<Pending<T>>;

struct UriDeleter {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

// Copies the fields out as wide strings, so the result outlives the SoupCookie. A cookie without
// an expiry date counts as a session cookie.
Cookie FromSoup(SoupCookie* cookie) {
  return Cookie{FromUtf8(soup_cookie_get_name(cookie)),   FromUtf8(soup_cookie_get_value(cookie)),
                FromUtf8(soup_cookie_get_domain(cookie)), FromUtf8(soup_cookie_get_path(cookie)),
                soup_cookie_get_http_only(cookie) != FALSE, soup_cookie_get_expires(cookie) == nullptr};
}

}  // namespace

std::uint32_t SetBrowserCookie(const std::wstring& url, const std::wstring& cookieData,
                               std::uint32_t flags) {
  if (!window::IsUiThread()) return 0;
  const std::unique_ptr<GUri, UriDeleter> origin(
      g_uri_parse(ToUtf8(url).c_str(), G_URI_FLAGS_NONE, nullptr));
  // The host gives the cookie its default domain, so a URI without one, such as about:blank, is
  // refused.
  if (!origin || g_uri_get_host(origin.get()) == nullptr) return 0;
  SoupCookie* cookie = soup_cookie_parse(ToUtf8(cookieData).c_str(), origin.get());
  if (cookie == nullptr) return 0;
  if ((flags & kHttpOnly) != 0) soup_cookie_set_http_only(cookie, TRUE);

  auto pending = std::make_shared<Pending<bool>>();
  webkit_cookie_manager_add_cookie(
      browser::SharedCookieManager(), cookie, nullptr,
      [](GObject* manager, GAsyncResult* result, gpointer data) {
        // Takes over the heap-allocated shared pointer passed as data, so it is freed on return
        // even when the waiter has already timed out.
        const std::unique_ptr<PendingPtr<bool>> held(static_cast<PendingPtr<bool>*>(data));
        (*held)->value = webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(manager),
                                                                 result, nullptr) != FALSE;
        (*held)->done = true;
      },
      new PendingPtr<bool>(pending));
  // The manager does not take ownership of the cookie, so it is freed here, before the wait.
  soup_cookie_free(cookie);
  window::PumpUntil([&] { return pending->done; }, kStoreTimeoutMs);
  return pending->done && pending->value ? 1 : 0;
}

std::vector<Cookie> GetBrowserCookies(const std::wstring& url) {
  if (!window::IsUiThread()) return {};
  using Found = std::vector<Cookie>;
  auto pending = std::make_shared<Pending<Found>>();
  webkit_cookie_manager_get_cookies(
      browser::SharedCookieManager(), ToUtf8(url).c_str(), nullptr,
      [](GObject* manager, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<PendingPtr<Found>> held(static_cast<PendingPtr<Found>*>(data));
        GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(manager),
                                                               result, nullptr);
        // A failed read yields a null list, so the loop adds nothing and the caller gets an empty
        // vector.
        for (GList* item = list; item != nullptr; item = item->next) {
          (*held)->value.push_back(FromSoup(static_cast<SoupCookie*>(item->data)));
        }
        g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        (*held)->done = true;
      },
      new PendingPtr<Found>(pending));
  window::PumpUntil([&] { return pending->done; }, kStoreTimeoutMs);
  return pending->done ? pending->value : Found{};
}

}  // namespace platform::cookies
