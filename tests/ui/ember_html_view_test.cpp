// The view's answers to its browser, reached from the browser's own events: the page's external
// call, context menus and script boxes.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/browser/web_view.h"
#include "platform/window/message_box.h"
#include "ui/ember_html_view.h"

namespace {

namespace web = platform::browser;
namespace win = platform::window;

// Has the same origin as the one address ProbeView puts in serviceHosts. The refused pages in the
// tables differ from it in port or host, or are empty.
const std::wstring kServicePage = L"https://cws.quorvault.com/cas/login";

// A view whose browser's events the test fires as the browser would, with a method behind the
// page's call and a menu of its own when asked to have them.
class ProbeView : public CEmberHtmlView {
 public:
  // The list is filled before any event is fired, because the view decides by it whether a page's
  // call is let through.
  ProbeView() { serviceHosts = {L"https://cws.quorvault.com"}; }
  web::WebViewEvents& Events() { return browser.events(); }

  bool hasMethod = false;
  std::vector<web::ExternalArgs> calls;
  int customMenus = 0;

 protected:
  // Without a method the call goes on to the base class, so the test sees the base's own reply, an
  // empty answer. With one, the arguments are kept and "TRUE" is given at once, a text the
  // refusals in the table never give.
  void CallExternal(const web::ExternalArgs& args, const web::ExternalAnswer& answer) override {
    if (!hasMethod) return CEmberHtmlView::CallExternal(args, answer);
    calls.push_back(args);
    answer("TRUE");
  }
  // Returning true goes with the mode 3 rows that expect the browser's menu to be suppressed. The
  // count shows whether the view asked for its own menu at all.
  bool OnShowCustomContextMenu() override {
    ++customMenus;
    return true;
  }
};

// Every message box is answered by the test while it lives, and nothing is shown.
class AnsweredBoxes {
 public:
  // The responder keeps this object's address, which is why copying is deleted below: the object
  // has to stay where it is while the responder is set.
  explicit AnsweredBoxes(int pressed) {
    win::SetMessageBoxResponder([this, pressed](const win::MessageBoxRequest& request) {
      asked.push_back(request);
      return pressed;
    });
  }
  // An empty function takes the responder away. The destructor's body runs before the members are
  // destroyed, so no later box can write into a dead `asked`.
  ~AnsweredBoxes() { win::SetMessageBoxResponder({}); }
  AnsweredBoxes(const AnsweredBoxes&) = delete;
  AnsweredBoxes& operator=(const AnsweredBoxes&) = delete;

  std::vector<win::MessageBoxRequest> asked;
};

TEST(EmberHtmlView, OnlyAServicePagesCallReachesTheViewsMethod) {
  struct Case {
    const char* name;
    bool hasMethod;
    std::wstring page;
    std::string answer;
  };
  const Case cases[] = {
      {"a service page", true, kServicePage, "TRUE"},
      {"the service's host on another port", true, L"https://cws.quorvault.com:8443/cas/login", ""},
      {"another host", true, L"https://evil.example/cas/login", ""},
      {"no page yet", true, L"", ""},
      {"a view without a method", false, kServicePage, ""},
  };
  const web::ExternalArgs args = {"0", "IsRemember", "{\"isRemember\":false}"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeView view;
    view.hasMethod = c.hasMethod;
    std::vector<std::string> answers;
    view.Events().externalCall(args, c.page, [&](const std::string& text) { answers.push_back(text); });
    // Comparing the whole list checks number and text together. A refused call must give one empty
    // string, so {""} passes while {} (the page left waiting) or two answers fail.
    EXPECT_EQ(answers, std::vector<std::string>{c.answer}) << "the page is answered exactly once";
    const bool reached = c.answer == "TRUE";
    // A refused call must not reach the method at all; an empty answer alone would not show that.
    EXPECT_EQ(view.calls.size(), reached ? 1u : 0u);
    if (reached) {
      EXPECT_EQ(view.calls[0], args);
    }
  }
}

TEST(EmberHtmlView, ContextMenusFollowTheViewsMode) {
  constexpr std::uint32_t kPage = 0;
  constexpr std::uint32_t kEditableSelection = web::kContextEditable | web::kContextSelection;
  struct Case {
    int mode;
    std::uint32_t under;  // what the right click is on
    bool suppressed;
    int customMenus;
  };
  // Mode 0 suppresses the browser's menu and mode 1 leaves it. Mode 2 leaves it only over a
  // control, an edit field or a selection. Mode 3 asks for the view's own menu except over
  // selected text. Mode 7 stands for a value outside these and behaves as mode 1.
  const Case cases[] = {
      {1, kPage, false, 0},
      {1, web::kContextEditable, false, 0},
      {0, kPage, true, 0},
      {0, web::kContextSelection, true, 0},
      {2, kPage, true, 0},
      {2, web::kContextControl, false, 0},
      {2, web::kContextEditable, false, 0},
      {2, web::kContextSelection, false, 0},
      {3, kPage, true, 1},
      {3, web::kContextControl, true, 1},
      {3, web::kContextSelection, false, 0},
      {3, kEditableSelection, false, 0},  // selected text counts before the edit control
      {7, kPage, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " under " << c.under);
    ProbeView view;
    view.contextMenuMode = c.mode;
    // The event returns true when the browser is not to show its menu, which is separate from
    // whether a custom one was asked for: mode 0 suppresses with a count of 0, mode 3 with 1.
    EXPECT_EQ(view.Events().contextMenu(c.under), c.suppressed);
    EXPECT_EQ(view.customMenus, c.customMenus);
  }
}

TEST(EmberHtmlView, ScriptBoxesShowTheViewsCaptionAndAnswerWithTheButtonPressed) {
  struct Case {
    const char* name;
    web::ScriptDialogType type;
    int pressed;
    std::optional<std::uint32_t> boxType;  // nullopt: the browser keeps its own box
    bool confirmed;
  };
  // The prompt and the leaving rows also carry kIdOk. Their confirmed is still false, which shows
  // that no button was consulted where the browser keeps its own box.
  const Case cases[] = {
      {"an alert", web::ScriptDialogType::kAlert, win::kIdOk, win::kMbOk | win::kMbIconWarning, true},
      {"a confirmation, OK", web::ScriptDialogType::kConfirm, win::kIdOk, win::kMbOkCancel | win::kMbIconQuestion,
       true},
      {"a confirmation, Cancel", web::ScriptDialogType::kConfirm, win::kIdCancel,
       win::kMbOkCancel | win::kMbIconQuestion, false},
      {"a prompt", web::ScriptDialogType::kPrompt, win::kIdOk, std::nullopt, false},
      {"leaving the page", web::ScriptDialogType::kBeforeUnload, win::kIdOk, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeView view;
    // Has to exist before the event is fired, since the view asks for its box within that call.
    AnsweredBoxes boxes(c.pressed);
    const web::ScriptDialogAnswer answer = view.Events().scriptDialog({c.type, L"Sure?", L""});
    EXPECT_EQ(answer.handled, c.boxType.has_value());
    EXPECT_EQ(answer.confirmed, c.confirmed);
    // An assertion rather than an expectation, because the lines below read asked[0].
    ASSERT_EQ(boxes.asked.size(), c.boxType ? 1u : 0u);
    if (!c.boxType) continue;
    EXPECT_EQ(boxes.asked[0].text, L"Sure?");
    // The test sets no messageCaption, so this is the caption a view has by default.
    EXPECT_EQ(boxes.asked[0].caption, L"EMBER HTMLVIEW");
    EXPECT_EQ(boxes.asked[0].type, *c.boxType);
  }
}

TEST(EmberHtmlView, OnlyTheBrowsersStandardCaptionGivesWayToTheViews) {
  const std::wstring standard = L"Message from webpage";
  // Differs from the standard caption only in its first letter, so a comparison that ignores case
  // would fail the second row.
  const std::wstring other = L"message from webpage";
  struct Case {
    const char* name;
    // A pointer, so that a row can pass no caption at all; the view then shows an empty one and
    // not its own.
    const std::wstring* caption;
    std::wstring shown;
  };
  const Case cases[] = {
      {"the standard caption", &standard, L"Quorvault"},
      {"another caption, if only in case", &other, other},
      {"no caption", nullptr, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CEmberHtmlView view;
    view.messageCaption = L"Quorvault";
    AnsweredBoxes boxes(win::kIdYes);
    // The pressed button's id must come back unchanged, and the box type is passed on as given.
    EXPECT_EQ(view.OnShowMessage(L"Go on?", c.caption, win::kMbYesNo), win::kIdYes);
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].caption, c.shown);
    EXPECT_EQ(boxes.asked[0].type, win::kMbYesNo);
  }
}

// The browser scales the page by the screen's resolution already; the view's zoom only makes up
// the rest, so the page is laid out as at 96 dpi.
TEST(EmberHtmlView, ZoomsOnlyByWhatTheBrowsersOwnScalingLeaves) {
  struct Case {
    int dialogDpi;
    double browserScale;
    int percent;
  };
  // The percentage is the dialog's scale divided by the browser's: 120 dpi gives 1.25, which
  // leaves 100 for a browser scale of 1.25 and 125 for 1.0. 192 dpi under 1.5 gives 2.0 / 1.5 =
  // 1.333, so 133.
  for (const Case& c : {Case{96, 1.0, 100}, Case{120, 1.25, 100}, Case{144, 1.5, 100}, Case{192, 2.0, 100},
                        Case{97, 97.0 / 96.0, 100}, Case{120, 1.0, 125}, Case{192, 1.5, 133}}) {
    SCOPED_TRACE(c.dialogDpi);
    // Divided as float and only then widened. For 97 dpi the result differs slightly from the
    // double 97.0 / 96.0, and the quotient must still come out as 100.
    const double scale = static_cast<double>(static_cast<float>(c.dialogDpi) / 96.0f);
    EXPECT_EQ(CEmberHtmlView::ZoomPercentFor(scale, c.browserScale), c.percent);
  }
}

TEST(EmberHtmlView, HasNoTitleBeforeTheFirstDocument) {
  CEmberHtmlView view;
  EXPECT_EQ(view.GetDocumentTitle(), L"");
}

}  // namespace
