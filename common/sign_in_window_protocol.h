#pragma once

#include <cstdint>

// The messages between the plug-in and its sign-in window program. Each frame of the socket
// pair (platform/ipc/channel.h) holds one UTF-8 JSON object whose member "type" names it; the
// protocol is described in docs/sign-in-window-protocol.md. A frame that is not such an object,
// a message of an unknown type or one missing a member ends the run.

#include <json/json.h>

#include <optional>
#include <string>

namespace sign_in_window {

inline constexpr int kProtocolVersion = 1;
// The set-cookie flag that marks a cookie scripts may not read.
inline constexpr std::uint32_t kCookieHttpOnly = 0x2000;

// plug-in -> program
inline constexpr char kHello[] = "hello";             // version, mode, parent, serviceHosts
inline constexpr char kNavigate[] = "navigate";       // url: the sign-in page's address
inline constexpr char kAnswer[] = "answer";           // id, text, close: a page call's answer
inline constexpr char kClose[] = "close";             // the dialog is to close
inline constexpr char kSetCookie[] = "set-cookie";    // url, cookie, flags
inline constexpr char kSignInFailed[] = "sign-in-failed";  // text: what the user is told
// program -> plug-in
inline constexpr char kReady[] = "ready";             // version
inline constexpr char kUnavailable[] = "unavailable"; // reason: no dialog can be shown
inline constexpr char kShown[] = "shown";             // window: the dialog's X11 window id
inline constexpr char kPageCall[] = "page-call";      // id, args[3]: window.external.DispatchFun
inline constexpr char kNewWindow[] = "new-window";    // url: a page asked for a new window
inline constexpr char kClosed[] = "closed";           // the dialog's modal run has ended
inline constexpr char kCookieSet[] = "cookie-set";    // result

std::string Encode(const Json::Value& message);
// The message in a frame: null unless it is a JSON object with a text member "type".
std::optional<Json::Value> Decode(const std::string& frame);

// A message of the given type, ready to be filled in.
Json::Value Message(const char* type);
bool IsType(const Json::Value& message, const char* type);

// Members read strictly: null when the member is missing or of another kind.
std::optional<std::string> TextMember(const Json::Value& message, const char* name);
std::optional<Json::UInt64> NumberMember(const Json::Value& message, const char* name);

}  // namespace sign_in_window
