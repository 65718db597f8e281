/*
 * Carries the exchange of messages with the plug-in over one channel, before, during and after the
 * dialog. ReadHello blocks first and keeps frames that came along with the hello in early_;
 * DialogCreated replays them and then leaves the channel to OnReadable on the window loop. Both
 * pass each message to Handle, whose refusal ends the link through PluginGone. Page calls leave
 * with an id and their answer callbacks wait in pendingAnswers_ for it. Once set, pluginGone_
 * stays set: it silences Send and ends the wait in DialogClosed.
 */
#include "ui/plugin_link.h"

#include <utility>

#include "common/sign_in_window_protocol.h"
#include "common/text.h"
#include "platform/cookies/browser_store.h"
#include "platform/ipc/host_wait.h"
#include "platform/window/ui.h"

namespace protocol = sign_in_window;

// Handle passes the flags of a cookie message to the store without translating them, so the bits
// must agree.
static_assert(protocol::kCookieHttpOnly == platform::cookies::kHttpOnly, "the protocol's flag is the store's");

namespace {

// Bounds each single wait in ReadHello; a hello that arrives in pieces starts it again.
constexpr int kHelloBoundMs = 10000;
// After its dialog has closed the program serves the plug-in this long at most.
constexpr int kAfterCloseBoundMs = 10000;

}  // namespace

PluginLink::~PluginLink() { platform::window::StopWatching(watch_); }

bool PluginLink::ReadHello() {
  std::vector<std::string> frames;
  auto status = platform::ipc::Channel::ReadStatus::kOpen;
  while (frames.empty()) {
    if (!platform::ipc::WaitReadable({channel_.Fd()}, kHelloBoundMs)) return false;
    status = channel_.ReadAvailable(frames);
    // An ended channel is a failure only when it brought no frame; otherwise the frames are still
    // read and the end counts as a close below.
    if (status != platform::ipc::Channel::ReadStatus::kOpen && frames.empty()) return false;
  }
  // What came with the hello is the plug-in's too: a close asked at once, or its end closed.
  early_.assign(frames.begin() + 1, frames.end());
  // Only looks ahead for a close; the frames stay in early_ for DialogCreated. With hello,
  // navigate and close in one read, early_ holds the last two and closeAsked_ is true.
  for (const std::string& frame : early_) {
    const std::optional<Json::Value> message = protocol::Decode(frame);
    if (message && protocol::IsType(*message, protocol::kClose)) closeAsked_ = true;
  }
  if (status != platform::ipc::Channel::ReadStatus::kOpen) closeAsked_ = true;
  const std::optional<Json::Value> hello = protocol::Decode(frames.front());
  if (!hello || !protocol::IsType(*hello, protocol::kHello)) return false;
  const auto version = protocol::NumberMember(*hello, "version");
  const auto dialogMode = protocol::NumberMember(*hello, "mode");
  const auto parentText = protocol::TextMember(*hello, "parent");
  const auto parentWindow = parentText ? ParseParentWindow(*parentText) : std::nullopt;
  const Json::Value& hosts = (*hello)["serviceHosts"];
  // Checked before the other members, so that a plug-in speaking another version is told so even
  // if the rest of its hello differs.
  if (!version || *version != protocol::kProtocolVersion) {
    SendUnavailable("protocol version");
    return false;
  }
  if (!dialogMode || !parentWindow || !hosts.isArray()) return false;
  parent = *parentWindow;
  for (const Json::Value& host : hosts) {
    if (host.isString()) serviceHosts.push_back(Utf8ToWide(host.asString()));
  }
  return true;
}

void PluginLink::SendReady() {
  Json::Value ready = protocol::Message(protocol::kReady);
  ready["version"] = protocol::kProtocolVersion;
  Send(ready);
}

void PluginLink::SendUnavailable(const std::string& reason) {
  Json::Value unavailable = protocol::Message(protocol::kUnavailable);
  unavailable["reason"] = reason;
  Send(unavailable);
}

bool PluginLink::Send(const Json::Value& message) {
  return !pluginGone_ && channel_.Send(protocol::Encode(message));
}

void PluginLink::DialogCreated(SignInDlg& dialog) {
  dialog_ = &dialog;
  watch_ = platform::window::WatchReadable(channel_.Fd(), [this] { OnReadable(); });
  // dialog_ is already set, as Handle needs it. The exchange empties early_, so no frame is
  // handled twice.
  for (const std::string& frame : std::exchange(early_, {})) {
    const std::optional<Json::Value> message = protocol::Decode(frame);
    if (!message || !Handle(*message)) {
      PluginGone();
      return;
    }
  }
  Json::Value shown = protocol::Message(protocol::kShown);
  shown["window"] = static_cast<Json::UInt64>(platform::window::X11WindowId(dialog.Window()));
  Send(shown);
}

void PluginLink::DispatchFun(const platform::browser::ExternalArgs& args,
                             const platform::browser::ExternalAnswer& answer) {
  Json::Value call = protocol::Message(protocol::kPageCall);
  call["id"] = static_cast<Json::UInt64>(nextCallId_);
  for (const std::string& arg : args) call["args"].append(arg);
  // A call that cannot reach the plug-in (gone, or too long for a frame) returns the empty text
  // at once, so the page goes on.
  if (!Send(call)) {
    answer({});
    return;
  }
  // The id advances only after a successful send: if call 1 fails, the next call is 1 again and no
  // entry is left waiting.
  pendingAnswers_[nextCallId_++] = answer;
}

void PluginLink::OpenNewWindow(const std::wstring& url) {
  Json::Value request = protocol::Message(protocol::kNewWindow);
  request["url"] = WideToUtf8(url);
  Send(request);
}

// Clearing dialog_ first makes DialogWindow return 0 for messages that arrive during the pumping
// below. Answers still pending are dropped without being called, as their page has closed.
void PluginLink::DialogClosed() {
  dialog_ = nullptr;
  pendingAnswers_.clear();
  Send(protocol::Message(protocol::kClosed));
  platform::window::PumpUntil([this] { return pluginGone_; }, kAfterCloseBoundMs);
}

void PluginLink::OnReadable() {
  std::vector<std::string> frames;
  const auto status = channel_.ReadAvailable(frames);
  for (const std::string& frame : frames) {
    const std::optional<Json::Value> message = protocol::Decode(frame);
    if (!message || !Handle(*message)) {
      PluginGone();
      return;
    }
  }
  // Looked at after the frames, so messages sent just before the plug-in closed its end still take
  // effect.
  if (status != platform::ipc::Channel::ReadStatus::kOpen) PluginGone();
}

// False means an unknown type or a missing or mistyped member, and both callers then give up the
// link. A well-formed message that comes too late for the dialog still returns true.
bool PluginLink::Handle(const Json::Value& message) {
  if (protocol::IsType(message, protocol::kNavigate)) {
    const auto url = protocol::TextMember(message, "url");
    if (!url) return false;
    // Both run on the program's one loop: the dialog navigates at once, to an address it owns.
    if (platform::window::IsWindow(DialogWindow())) dialog_->OnSignInUrl(Utf8ToWide(*url));
    return true;
  }
  if (protocol::IsType(message, protocol::kAnswer)) {
    const auto id = protocol::NumberMember(message, "id");
    const auto text = protocol::TextMember(message, "text");
    if (!id || !text || !message["close"].isBool()) return false;
    const auto pending = pendingAnswers_.find(*id);
    // An unknown id is no error: DialogClosed may have cleared the call. The close flag is
    // honoured either way.
    if (pending != pendingAnswers_.end()) {
      // Copied because the erase destroys the stored callback; erased before the call so that the
      // map is settled if the page calls again from within it.
      const platform::browser::ExternalAnswer answer = pending->second;
      pendingAnswers_.erase(pending);
      answer(*text);
    }
    // The dialog closes once the page's call has returned, as a posted close does.
    if (message["close"].asBool()) platform::window::PostClose(DialogWindow());
    return true;
  }
  if (protocol::IsType(message, protocol::kSignInFailed)) {
    const auto text = protocol::TextMember(message, "text");
    if (!text) return false;
    // dialog_ is null after DialogClosed, so the window test has to come before the pointer is
    // used.
    if (platform::window::IsWindow(DialogWindow())) dialog_->loginView.ShowSignInFailure(Utf8ToWide(*text));
    return true;
  }
  if (protocol::IsType(message, protocol::kClose)) {
    platform::window::PostClose(DialogWindow());
    return true;
  }
  // Needs no dialog, so it also works while DialogClosed pumps. The store's result goes back
  // whatever it is.
  if (protocol::IsType(message, protocol::kSetCookie)) {
    const auto url = protocol::TextMember(message, "url");
    const auto cookie = protocol::TextMember(message, "cookie");
    const auto flags = protocol::NumberMember(message, "flags");
    if (!url || !cookie || !flags) return false;
    Json::Value done = protocol::Message(protocol::kCookieSet);
    done["result"] = platform::cookies::SetBrowserCookie(Utf8ToWide(*url), Utf8ToWide(*cookie),
                                                         static_cast<std::uint32_t>(*flags));
    Send(done);
    return true;
  }
  return false;
}

// The plug-in closed its end, crashed, or spoke out of turn: the dialog ends, and nothing more
// is sent.
void PluginLink::PluginGone() {
  pluginGone_ = true;
  platform::window::StopWatching(watch_);
  // Zeroed so that the destructor does not stop the same watch again.
  watch_ = 0;
  pendingAnswers_.clear();
  platform::window::PostClose(DialogWindow());
}
