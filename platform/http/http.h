#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The HTTP client in the shape of the platform's asynchronous HTTP interface: session, connection
// and request handles, and a status callback per request. The layer has no thread of its own: a
// request's transfer is performed, and its callback runs, on the thread that waits on it with
// WaitForRequest, and only while that thread waits; each wait uses a curl multi handle of the
// request's own, which an operation begun on another thread wakes.
//
// Every call returns 0 on success or one of the codes below; nothing is kept in a per-thread
// "last error". Operations that complete later (send, receive, query, read) report through the
// request's status callback, exactly one notification per started operation:
//   SendRequest        -> kSendRequestComplete, or kRequestError
//   ReceiveResponse    -> kHeadersAvailable, or kRequestError
//   QueryDataAvailable -> kDataAvailable (0 bytes at the end of the body), or kRequestError
//   ReadData           -> kReadComplete (0 bytes at the end of the body), or kRequestError
// A call that returns an error has started nothing and brings no notification; the last three
// return kErrorInternal when the waiting thread cannot be woken for them.
//
// Closing a request, or removing its callback, stops its notifications: once the call returns no
// notification for that request is running or will run. Called on another thread it waits for a
// notification that is running, and a close ends the wait on the request; called from inside the
// callback it returns at once.
//
// A session keeps, between its requests, the names resolved, the TLS sessions agreed and the
// connections their servers left open, so that a second request to the same server goes out on
// the first one's connection. They close when the session handle and the last of its requests
// are closed.
//
// Defaults: time-outs resolve unlimited, connect 60 s, send 30 s (no byte for that long each),
// receive 30 s (for the whole answer, counted from the moment the request has gone out, across
// redirects; a transfer paused for its reader does not end meanwhile); HTTP/1.1; TLS verifies the peer and its name against the system CA
// store, or against the bundle named by SSL_CERT_FILE. Redirects (301, 302, 303, 307, 308) within
// the request's origin (scheme, host and port) are followed up to 10 times; 303, and 301/302
// after a POST, continue with GET. A redirect to another origin, https to http included, is not
// followed, so the caller's headers never travel to a server it did not name: its response is
// handed back.
//
// The proxy is the desktop's, per request: what GLib's proxy resolver answers for the URL
// (desktop settings, a proxy script, the environment), the same the dialog's page is given;
// GIO is loaded for it on the first send. Where GLib has no resolver, http_proxy, https_proxy,
// all_proxy and no_proxy decide. The waiting thread asks as the transfer starts; a close ends a
// lookup that waits on the desktop. No route found: SendRequest's notification is kRequestError
// with kErrorAutoProxyServiceError.
namespace platform::http {

using ErrorCode = std::uint32_t;

inline constexpr ErrorCode kSuccess = 0;
inline constexpr ErrorCode kErrorInvalidHandle = 6;  // closed or never opened
inline constexpr ErrorCode kErrorInvalidParameter = 87;
inline constexpr ErrorCode kErrorInsufficientBuffer = 122;  // QueryHeaders: length says how much
inline constexpr ErrorCode kErrorTimeout = 12002;           // one of the time-outs ran out
inline constexpr ErrorCode kErrorInternal = 12004;
inline constexpr ErrorCode kErrorInvalidUrl = 12005;
inline constexpr ErrorCode kErrorUnrecognizedScheme = 12006;  // neither http nor https
inline constexpr ErrorCode kErrorNameNotResolved = 12007;
inline constexpr ErrorCode kErrorOperationCancelled = 12017;
inline constexpr ErrorCode kErrorIncorrectHandleType = 12018;
inline constexpr ErrorCode kErrorIncorrectHandleState = 12019;  // call out of order or overlapping
inline constexpr ErrorCode kErrorCannotConnect = 12029;         // refused or unreachable
inline constexpr ErrorCode kErrorConnectionError = 12030;       // reset, closed early, cut short
inline constexpr ErrorCode kErrorInvalidServerResponse =
    12152;                                                // unreadable status line or framing
inline constexpr ErrorCode kErrorInvalidHeader = 12153;   // AddRequestHeaders: bad line
inline constexpr ErrorCode kErrorRedirectFailed = 12156;  // more than 10 redirects
inline constexpr ErrorCode kErrorSecureFailure = 12175;   // TLS handshake or verification
inline constexpr ErrorCode kErrorAutoProxyServiceError = 12178;  // no proxy route was found

struct Handle {
  std::uint64_t value = 0;

  explicit operator bool() const { return value != 0; }
  friend bool operator==(Handle, Handle) = default;
};

enum class Status : std::uint32_t {
  kSendRequestComplete,  // information null, length 0
  kHeadersAvailable,     // information null, length 0
  kDataAvailable,        // information: const std::uint32_t* byte count; length 4
  kReadComplete,         // information: the ReadData buffer; length: bytes read
  kRequestError,         // information: const AsyncResult*; length sizeof(AsyncResult)
};

// The operation that a kRequestError ends.
enum class ApiCall : std::uint32_t {
  kReceiveResponse = 1,
  kQueryDataAvailable = 2,
  kReadData = 3,
  kSendRequest = 5,
};

struct AsyncResult {
  ApiCall call;
  ErrorCode error;
};

// Runs on the thread inside WaitForRequest. `information` is valid only during the call.
using StatusCallback = void (*)(Handle request, void* context, Status status, void* information,
                                std::uint32_t length);

enum class Scheme : int { kHttp = 1, kHttps = 2 };

struct UrlComponents {
  Scheme scheme = Scheme::kHttp;
  std::wstring host;
  std::uint16_t port = 0;
  std::wstring path;   // from the first "/", empty when the URL has none
  std::wstring extra;  // the query with its "?" (and a fragment), empty when none
};

enum UrlFlags : unsigned {
  kUrlNone = 0,
  kUrlEscape = 1,  // escape spaces, control and non-ASCII characters in path and extra as %XX
};

enum class HeaderQuery : std::uint32_t {
  kStatusCode = 19,      // the status code as text, e.g. "200"
  kRawHeadersCrlf = 22,  // status line and headers, each ended by CR LF, then an empty line
};

ErrorCode OpenSession(const std::wstring& agent, Handle& session);

// Port 0 takes the scheme's default port when the request is opened.
ErrorCode Connect(Handle session, const std::wstring& host, std::uint16_t port, Handle& connection);

// An empty verb is "GET", an empty object name "/". Unsafe characters in the object name are
// escaped as %XX, as CrackUrl with kUrlEscape does.
ErrorCode OpenRequest(Handle connection, const std::wstring& verb, const std::wstring& object_name,
                      bool secure, Handle& request);

// A null callback removes the current one (see above: it waits for a running notification).
ErrorCode SetStatusCallback(Handle request, StatusCallback callback);

// On a session (for requests opened later) or on a request before it is sent. Milliseconds;
// 0 or -1 means no limit.
ErrorCode SetTimeouts(Handle handle, int resolve_ms, int connect_ms, int send_ms, int receive_ms);

// Header lines separated by CR LF, each "Name: value"; added to those already given.
ErrorCode AddRequestHeaders(Handle request, std::wstring_view headers);

// The body is copied. `context` comes back with every notification of the request.
ErrorCode SendRequest(Handle request, std::string_view body, void* context);

ErrorCode ReceiveResponse(Handle request);
ErrorCode QueryDataAvailable(Handle request);

// The buffer must stay valid until kReadComplete, a kRequestError or the request's close.
ErrorCode ReadData(Handle request, void* buffer, std::uint32_t to_read);

// Lengths count wide characters. In: the buffer's capacity (ignored when buffer is null).
// Out: characters written without the terminator, or, with kErrorInsufficientBuffer, the
// capacity needed including the terminator. Available once the headers have arrived.
ErrorCode QueryHeaders(Handle request, HeaderQuery query, wchar_t* buffer, std::uint32_t& length);

// Performs the request's transfer and delivers its notifications on the calling thread until
// `until` answers true (asked first, and after each notification): kSuccess. A close of the
// request ends the wait with kErrorInvalidHandle, bound_ms passing (-1: no bound) with
// kErrorTimeout. One thread waits on a request at a time; from inside the request's own
// callback the call is refused with kErrorIncorrectHandleState.
ErrorCode WaitForRequest(Handle request, const std::function<bool()>& until, int bound_ms = -1);

// Splits an http or https URL; the port defaults to 80 or 443.
ErrorCode CrackUrl(std::wstring_view url, unsigned flags, UrlComponents& components);

ErrorCode CloseHandle(Handle handle);

}  // namespace platform::http
