#include "platform/browser/web_view.h"

#include <cmath>
#include <exception>

#include "platform/browser/browser_context.h"
#include "platform/browser/external_bridge.h"
#include "platform/window/gtk_text.h"
#include "platform/window/native.h"
#include "platform/window/ui.h"

namespace platform::browser {

using window::FromUtf8;
using window::ToUtf8;

struct WebView::State {
  WebKitWebView* view = nullptr;  // a reference of our own, so late signals find live state
  window::Handle handle = 0;
  WebViewEvents events;
  std::string marker = MakeBridgeMarker();
  bool bridge = false;
  bool hideScrollBars = false;
  // The blank document the view loads at once, to start the browser's processes while its window
  // maps, is the view's own: until a page of the caller's commits, nothing of it reaches events.
  bool startingUp = true;
  // Expires with the view: an answer that comes later finds it gone.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

namespace {

using State = WebView::State;

constexpr char kStartUpDocument[] = "about:blank";

bool OfStartUp(const State* state, const char* uri) {
  return state->startingUp && g_strcmp0(uri, kStartUpDocument) == 0;
}

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* state = static_cast<State*>(data);
  if (OfStartUp(state, webkit_web_view_get_uri(view))) return;
  if (event == WEBKIT_LOAD_COMMITTED) state->startingUp = false;
  const std::wstring uri = FromUtf8(webkit_web_view_get_uri(view));
  if (event == WEBKIT_LOAD_COMMITTED && state->events.navigateComplete) {
    state->events.navigateComplete(uri);
  } else if (event == WEBKIT_LOAD_FINISHED && state->events.documentComplete) {
    state->events.documentComplete(uri);
  }
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* state = static_cast<State*>(data);
  if (OfStartUp(state, uri)) return FALSE;
  if (state->events.navigateError) {
    state->events.navigateError(FromUtf8(uri), FromUtf8(error != nullptr ? error->message : ""));
  }
  return FALSE;
}

void OnTitle(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* state = static_cast<State*>(data);
  if (OfStartUp(state, webkit_web_view_get_uri(view))) return;
  if (state->events.titleChanged) state->events.titleChanged(FromUtf8(webkit_web_view_get_title(view)));
}

// Tells the host which address wanted a new window and whether a user's click or key caused it.
// Nothing comes back that could let the window open.
void AskNewWindow(State* state, WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  if (state->events.newWindow) {
    state->events.newWindow(FromUtf8(webkit_uri_request_get_uri(request)),
                            webkit_navigation_action_is_user_gesture(action) != FALSE);
  }
}

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  // FALSE leaves ordinary navigations and responses to WebKit's default decision.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
  AskNewWindow(static_cast<State*>(data), webkit_navigation_policy_decision_get_navigation_action(
                                              WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
  // Ignored whatever the answer: the view has no place for a second window, and letting it
  // through would only raise "create" and ask the same question twice.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  AskNewWindow(static_cast<State*>(data), action);
  // Null tells WebKit that no view was made for the request.
  return nullptr;
}

gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit,
                       gpointer data) {
  auto* state = static_cast<State*>(data);
  if (!state->events.contextMenu) return FALSE;
  std::uint32_t flags = 0;
  // The flags add up: a click on selected text in an input field gives editable, control and
  // selection together, a click on an image only control. A plain spot or a link still calls the
  // host, with 0.
  if (webkit_hit_test_result_context_is_editable(hit)) flags |= kContextEditable | kContextControl;
  if (webkit_hit_test_result_context_is_selection(hit)) flags |= kContextSelection;
  if (webkit_hit_test_result_context_is_image(hit) || webkit_hit_test_result_context_is_media(hit)) {
    flags |= kContextControl;
  }
  // TRUE suppresses WebKit's own menu, FALSE shows it.
  return state->events.contextMenu(flags) ? TRUE : FALSE;
}

ScriptDialogType TypeOf(WebKitScriptDialog* dialog) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: return ScriptDialogType::kConfirm;
    case WEBKIT_SCRIPT_DIALOG_PROMPT: return ScriptDialogType::kPrompt;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: return ScriptDialogType::kBeforeUnload;
    default: return ScriptDialogType::kAlert;
  }
}

// A bridge prompt kept open until its answer; one never given answers the empty text, so the
// page's call always returns.
class PendingAnswer {
 public:
  PendingAnswer(WebKitScriptDialog* dialog, const std::shared_ptr<bool>& viewAlive)
      : dialog_(webkit_script_dialog_ref(dialog)), viewAlive_(viewAlive) {}
  ~PendingAnswer() {
    Answer({});
    webkit_script_dialog_unref(dialog_);
  }
  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;

  void Answer(const std::string& text) {
    if (answered_) return;
    answered_ = true;
    if (viewAlive_.expired()) return;
    webkit_script_dialog_prompt_set_text(dialog_, text.c_str());
    // Inside the signal the browser finishes the dialog itself once the handler returns.
    if (!inHandler_) webkit_script_dialog_close(dialog_);
  }
  void LeaveHandler() { inHandler_ = false; }

 private:
  WebKitScriptDialog* dialog_;
  std::weak_ptr<bool> viewAlive_;
  bool answered_ = false;
  bool inHandler_ = true;
};

// Answers a bridge prompt, now or later: the page's script waits until the dialog is closed.
// False when the prompt is not the bridge's.
bool AnswerBridge(State* state, WebKitScriptDialog* dialog) {
  if (!state->bridge || TypeOf(dialog) != ScriptDialogType::kPrompt) return false;
  const BridgeCall call = ParseBridgeCall(webkit_script_dialog_get_message(dialog), state->marker);
  if (call.kind == BridgeCallKind::kNotBridge) return false;
  auto pending = std::make_shared<PendingAnswer>(dialog, state->alive);
  ExternalAnswer answer = [pending](const std::string& text) { pending->Answer(text); };
  if (call.kind != BridgeCallKind::kCall || !state->events.externalCall) {
    answer({});
    return true;
  }
  // Nothing may unwind through the browser's C frames; a failed command answers empty.
  try {
    state->events.externalCall(call.args, FromUtf8(webkit_web_view_get_uri(state->view)), answer);
  } catch (const std::exception&) {
    answer({});
  }
  // A call nobody kept an answer for is answered now, while the browser still waits in the signal.
  answer = nullptr;
  if (pending.use_count() == 1) pending->Answer({});
  pending->LeaveHandler();
  return true;
}

gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto* state = static_cast<State*>(data);
  // The bridge comes first, so the marker and the call's arguments don't reach the host's dialog
  // callback.
  if (AnswerBridge(state, dialog)) return TRUE;
  if (!state->events.scriptDialog) return FALSE;
  ScriptDialog asked;
  asked.type = TypeOf(dialog);
  asked.message = FromUtf8(webkit_script_dialog_get_message(dialog));
  if (asked.type == ScriptDialogType::kPrompt) {
    asked.defaultText = FromUtf8(webkit_script_dialog_prompt_get_default_text(dialog));
  }
  const ScriptDialogAnswer answer = state->events.scriptDialog(asked);
  // FALSE makes WebKit show its own dialog.
  if (!answer.handled) return FALSE;
  if (asked.type == ScriptDialogType::kPrompt) {
    // A cancelled prompt answers null to the page only when no text is set.
    if (answer.confirmed) webkit_script_dialog_prompt_set_text(dialog, ToUtf8(answer.text).c_str());
  } else if (asked.type != ScriptDialogType::kAlert) {
    // Confirm and before-unload dialogs share this yes or no; an alert has no result to set.
    webkit_script_dialog_confirm_set_confirmed(dialog, answer.confirmed);
  }
  return TRUE;
}

constexpr const char* kNoScrollBarsCss =
    "html { overflow: hidden !important; }\n"
    "::-webkit-scrollbar { display: none !important; width: 0 !important; height: 0 !important; }\n";

}  // namespace

double ResolutionScale() {
  GdkScreen* screen = gdk_screen_get_default();
  const double resolution = screen != nullptr ? gdk_screen_get_resolution(screen) : -1.0;
  // GDK gives -1 when no resolution is set, which counts as scale 1. For example, 120 dpi gives
  // 120 / 96 = 1.25.
  return resolution > 0 ? resolution / 96.0 : 1.0;
}

WebView::WebView() : state_(std::make_unique<State>()) {}

WebView::~WebView() {
  // Expires first, so an answer set off by the teardown below no longer touches the dialog.
  state_->alive.reset();
  if (state_->view == nullptr) return;
  // Must come before the window is destroyed: signals raised by the teardown would otherwise call
  // into the host through a State that is going away.
  g_signal_handlers_disconnect_by_data(state_->view, state_.get());
  // The window may already have gone, for instance with its parent. The view itself is still valid
  // through our own reference, which is released last.
  if (window::IsWindow(state_->handle)) window::DestroyWindow(state_->handle);
  g_object_unref(state_->view);
}

void WebView::EnableExternalBridge() { state_->bridge = true; }

void WebView::HideScrollBars() { state_->hideScrollBars = true; }

bool WebView::Create(window::Handle parent, int id, const window::Rect& rect) {
  if (state_->view != nullptr || !window::InitializeUi() || !window::IsWindow(parent)) return false;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (state_->bridge) {
    WebKitUserScript* script = webkit_user_script_new(
        BridgeScript(state_->marker).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  if (state_->hideScrollBars) {
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
        kNoScrollBarsCss, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_STYLE_LEVEL_USER,
        nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, sheet);
    webkit_user_style_sheet_unref(sheet);
  }
  GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                              SharedWebContext(), "user-content-manager",
                                              content, nullptr));
  g_object_unref(content);
  // Script-opened windows must reach the newWindow callback rather than the popup blocker; the
  // view never opens one either way.
  webkit_settings_set_javascript_can_open_windows_automatically(
      webkit_web_view_get_settings(WEBKIT_WEB_VIEW(widget)), TRUE);
  state_->view = WEBKIT_WEB_VIEW(g_object_ref_sink(widget));
  State* state = state_.get();
  g_signal_connect(widget, "load-changed", G_CALLBACK(OnLoadChanged), state);
  g_signal_connect(widget, "load-failed", G_CALLBACK(OnLoadFailed), state);
  g_signal_connect(widget, "notify::title", G_CALLBACK(OnTitle), state);
  g_signal_connect(widget, "decide-policy", G_CALLBACK(OnDecidePolicy), state);
  g_signal_connect(widget, "create", G_CALLBACK(OnCreate), state);
  g_signal_connect(widget, "context-menu", G_CALLBACK(OnContextMenu), state);
  g_signal_connect(widget, "script-dialog", G_CALLBACK(OnScriptDialog), state);
  state_->handle = window::AdoptChildWidget(parent, id, rect, widget);
  if (state_->handle == 0) return false;
  webkit_web_view_load_uri(state_->view, kStartUpDocument);
  return true;
}

window::Handle WebView::Window() const { return state_->handle; }

// Handlers look up the callbacks when a signal arrives, so they can be set or changed before or
// after Create.
WebViewEvents& WebView::events() { return state_->events; }

void WebView::Navigate(const std::wstring& url) {
  if (state_->view != nullptr) webkit_web_view_load_uri(state_->view, ToUtf8(url).c_str());
}

void WebView::LoadHtml(const std::wstring& html, const std::wstring& baseUri) {
  if (state_->view == nullptr) return;
  webkit_web_view_load_html(state_->view, ToUtf8(html).c_str(), ToUtf8(baseUri).c_str());
}

void WebView::Stop() {
  if (state_->view != nullptr) webkit_web_view_stop_loading(state_->view);
}

std::wstring WebView::CurrentUri() const {
  if (state_->view == nullptr || OfStartUp(state_.get(), webkit_web_view_get_uri(state_->view))) return L"";
  return FromUtf8(webkit_web_view_get_uri(state_->view));
}

std::wstring WebView::Title() const {
  if (state_->view == nullptr || OfStartUp(state_.get(), webkit_web_view_get_uri(state_->view))) return L"";
  return FromUtf8(webkit_web_view_get_title(state_->view));
}

bool WebView::IsLoading() const {
  return state_->view != nullptr && webkit_web_view_is_loading(state_->view);
}

void WebView::SetZoomPercent(int percent) {
  // Zero and negative values are ignored; 125 becomes a zoom level of 1.25.
  if (state_->view != nullptr && percent > 0) {
    webkit_web_view_set_zoom_level(state_->view, percent / 100.0);
  }
}

int WebView::ZoomPercent() const {
  if (state_->view == nullptr) return 0;
  // Rounds instead of truncating, because a level such as 1.15 times 100 falls just below 115 in
  // floating point and would read back as 114. A return of 0 means there is no view.
  return static_cast<int>(std::lround(webkit_web_view_get_zoom_level(state_->view) * 100.0));
}

void WebView::ExecuteScript(const std::wstring& script,
                            std::function<void(bool ok, const std::wstring& jsonResult)> result) {
  // Without a view the result is called before this method returns; otherwise it comes later from
  // the main loop.
  if (state_->view == nullptr) {
    if (result) result(false, L"");
    return;
  }
  using Result = std::function<void(bool, const std::wstring&)>;
  const std::string source = ToUtf8(script);
  webkit_web_view_evaluate_javascript(
      state_->view, source.c_str(), static_cast<gssize>(source.size()), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* async, gpointer data) {
        // Takes back the copy allocated for this call, so it is freed on each path, also when
        // result was empty. Neither the WebView nor its State is captured, so what the callback
        // itself refers to must still exist when it runs.
        const std::unique_ptr<Result> done(static_cast<Result*>(data));
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), async, nullptr);
        std::wstring json;
        // Null means the script threw or could not run; no error text is passed on, only ok as
        // false with an empty JSON text.
        if (value != nullptr) {
          char* text = jsc_value_to_json(value, 0);
          json = FromUtf8(text);
          g_free(text);
          g_object_unref(value);
        }
        // The value has been released by now; the pointer is only compared with null, never
        // followed.
        if (*done) (*done)(value != nullptr, json);
      },
      new Result(std::move(result)));
}

const std::string& WebView::BridgeMarker() const { return state_->marker; }

}  // namespace platform::browser
