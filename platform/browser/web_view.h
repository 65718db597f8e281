#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/window/window.h"

namespace platform::browser {

// What the page's element under a right click offers; bit flags.
inline constexpr std::uint32_t kContextEditable = 0x1;
inline constexpr std::uint32_t kContextSelection = 0x2;
inline constexpr std::uint32_t kContextControl = 0x4;  // an input, link, picture or media element

enum class ScriptDialogType { kAlert, kConfirm, kPrompt, kBeforeUnload };

struct ScriptDialog {
  ScriptDialogType type = ScriptDialogType::kAlert;
  std::wstring message;
  std::wstring defaultText;  // prompts only
};

struct ScriptDialogAnswer {
  bool handled = false;   // false: the browser shows its own dialog
  bool confirmed = false; // confirm and prompt: OK rather than Cancel
  std::wstring text;      // prompt: the text answered
};

// The three arguments of one call of the page's window.external.DispatchFun, as UTF-8 text.
using ExternalArgs = std::array<std::string, 3>;
// Answers one call with UTF-8 text; UI thread only.
using ExternalAnswer = std::function<void(const std::string& text)>;

// Callbacks of a view, all on the UI thread; set them before the first Navigate.
struct WebViewEvents {
  std::function<void(const std::wstring& url)> navigateComplete;  // the load is committed
  std::function<void(const std::wstring& url)> documentComplete;  // the load has finished
  std::function<void(const std::wstring& title)> titleChanged;    // follows documentComplete
  std::function<void(const std::wstring& url, const std::wstring& error)> navigateError;
  // A page's request for a new window (target=_blank or window.open), and whether a user's
  // gesture made it; true cancels it. No window ever opens: the view has nowhere to put one.
  std::function<bool(const std::wstring& url, bool userGesture)> newWindow;
  // True suppresses the menu.
  std::function<bool(std::uint32_t contextFlags)> contextMenu;
  std::function<ScriptDialogAnswer(const ScriptDialog& dialog)> scriptDialog;
  // window.external.DispatchFun(a, b, c) of the top frame; committedUri is the view's page (the
  // calling frame is always the top one). The page waits in its call until answer is called,
  // which may be later, once; an answer after the view has gone is dropped.
  std::function<void(const ExternalArgs& args, const std::wstring& committedUri, ExternalAnswer answer)>
      externalCall;
};

// The scale the browser itself gives pages on this screen, from the screen's resolution (1 at
// 96 dpi); the view's zoom comes on top of it. UI thread, after InitializeUi.
double ResolutionScale();

// An embedded browser as a child window. UI thread only.
class WebView {
 public:
  WebView();
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  // Before Create: gives the top frame window.external.DispatchFun, answered by
  // events().externalCall.
  void EnableExternalBridge();
  // Before Create: a user style sheet that hides the page's scroll bars.
  void HideScrollBars();

  // Creates the view as a visible child window of parent at rect; false without a UI. The view
  // loads a blank document of its own at once, so that the browser's processes start while the
  // window maps; no event, CurrentUri or Title shows it.
  bool Create(window::Handle parent, int id, const window::Rect& rect);
  // The view's window (0 before Create); move, show and destroy it with the window functions.
  window::Handle Window() const;

  WebViewEvents& events();

  void Navigate(const std::wstring& url);
  void LoadHtml(const std::wstring& html, const std::wstring& baseUri);
  void Stop();
  std::wstring CurrentUri() const;  // the committed URI
  std::wstring Title() const;
  bool IsLoading() const;

  void SetZoomPercent(int percent);
  int ZoomPercent() const;

  // Runs script in the top frame; result receives its value as JSON text (empty on error).
  void ExecuteScript(const std::wstring& script,
                     std::function<void(bool ok, const std::wstring& jsonResult)> result = {});

  // This view's bridge marker; for tests of the bridge's sender check.
  const std::string& BridgeMarker() const;

  struct State;  // opaque; public only so the signal handlers can name it

 private:
  std::unique_ptr<State> state_;
};

}  // namespace platform::browser
