/*
 * Exercises the window layer against a real display: handles, text and geometry, message delivery,
 * modal runs, painting, icons and message boxes. The test body runs on the UI thread and pumps
 * messages itself, through PumpUntil or RunModal; worker threads only post, query or invalidate.
 * Posted messages therefore wait until the test pumps, which lets a test check the state before
 * and after delivery. Handlers record what they receive in locals of the test body, and the
 * assertions compare those records.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/window/icon.h"
#include "platform/window/message_box.h"
#include "platform/window/ui.h"
#include "platform/window/window.h"

namespace {

namespace win = platform::window;

// Limit given to every PumpUntil wait, so a message that fails to arrive fails an assertion
// instead of hanging the run.
constexpr int kBoundMs = 10000;
constexpr std::uint32_t kPing = win::kWmUser + 1;

// Holds the dialog under test. Handlers read dialog_ when a message arrives, not when they are
// created, so they see the handle assigned after CreateDialogWindow returns.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here keeps the test body from running, but TearDown still runs; dialog_ is then 0.
    if (!win::InitializeUi()) GTEST_SKIP() << "no display";
  }
  void TearDown() override {
    // Several tests destroy the dialog themselves and leave the dead handle in dialog_, so it is
    // checked before a second destroy.
    if (dialog_ != 0 && win::IsWindow(dialog_)) win::DestroyWindow(dialog_);
  }
  win::Handle dialog_ = 0;
};

TEST_F(WindowTest, DialogKeepsCaptionSizeAndChildren) {
  dialog_ = win::CreateDialogWindow(0, {});
  ASSERT_NE(dialog_, 0u);
  EXPECT_TRUE(win::IsWindow(dialog_));

  // The two escapes take two and three bytes in UTF-8, so a narrowing conversion on the way in or
  // out would change the caption.
  win::SetWindowText(dialog_, L"Sign in \u00e9\u4e2d");
  EXPECT_EQ(win::GetWindowText(dialog_), L"Sign in \u00e9\u4e2d");

  // Under Xvfb GDK reports 96 dpi, so the dialog's scale is 1.
  ASSERT_EQ(win::ScreenDpi(), 96);
  ASSERT_TRUE(win::SetWindowSize(dialog_, 420, 500));
  EXPECT_EQ(win::GetWindowSize(dialog_), (win::Size{420, 500}));

  // The ids are neither in creation order nor contiguous, and the two rectangles overlap, so
  // GetChild can only succeed by matching the id; an id nobody used, 5, gives 0.
  const win::Handle child = win::CreateChild(dialog_, 1000, win::Rect{7, 7, 255, 228});
  const win::Handle other = win::CreateChild(dialog_, 100, win::Rect{0, 0, 420, 500});
  ASSERT_NE(child, 0u);
  EXPECT_EQ(win::GetChild(dialog_, 1000), child);
  EXPECT_EQ(win::GetChild(dialog_, 100), other);
  EXPECT_EQ(win::GetChild(dialog_, 5), 0u);
  EXPECT_EQ(win::GetParent(child), dialog_);
  EXPECT_EQ(win::GetWindowRect(child), (win::Rect{7, 7, 255, 228}));
  ASSERT_TRUE(win::MoveWindow(child, 0, 0, 420, 500));
  EXPECT_EQ(win::GetWindowRect(child), (win::Rect{0, 0, 420, 500}));

  // IsVisible asks for the whole chain, like IsWindowVisible: not before the dialog is shown.
  EXPECT_FALSE(win::IsVisible(child));
  win::Show(dialog_);
  EXPECT_TRUE(win::IsVisible(child));
  // The dialog stays shown here, so the child's own state must count as well as its parent's.
  win::Hide(child);
  EXPECT_FALSE(win::IsVisible(child));

  EXPECT_TRUE(win::DestroyWindow(child));
  EXPECT_FALSE(win::IsWindow(child));
  EXPECT_EQ(win::GetChild(dialog_, 1000), 0u);
  // A second destroy of the same handle reports false.
  EXPECT_FALSE(win::DestroyWindow(child));
}

TEST_F(WindowTest, DestroyReachesParentThenChildrenAndKillsEveryHandle) {
  std::vector<std::pair<char, std::uint32_t>> seen;
  dialog_ = win::CreateDialogWindow(0, [&](const win::Message& m) -> std::intptr_t {
    seen.emplace_back('d', m.id);
    return win::DefaultMessageHandling(dialog_, m);
  });
  const win::Handle child = win::CreateChild(dialog_, 1, win::Rect{0, 0, 10, 10},
                                             [&](const win::Message& m) -> std::intptr_t {
                                               seen.emplace_back('c', m.id);
                                               return 0;
                                             });
  ASSERT_TRUE(win::DestroyWindow(dialog_));
  // The exact match checks more than parent before child: a message delivered to either handler
  // during creation, or a second destroy message, would add an entry and fail it.
  EXPECT_EQ(seen, (std::vector<std::pair<char, std::uint32_t>>{{'d', win::kWmDestroy},
                                                                {'c', win::kWmDestroy}}));
  EXPECT_FALSE(win::IsWindow(dialog_));
  EXPECT_FALSE(win::IsWindow(child));
  EXPECT_EQ(win::SendMessage(child, win::Message{kPing, 0, 0}), 0);
}

TEST_F(WindowTest, PostedMessagesArriveInOrderOnTheUiThread) {
  constexpr int kCount = 200;
  std::vector<std::uintptr_t> received;
  bool allOnUiThread = true;
  const auto uiThread = std::this_thread::get_id();
  dialog_ = win::CreateDialogWindow(0, [&](const win::Message& m) -> std::intptr_t {
    // Other messages must leave before touching the locals: TearDown destroys this dialog after
    // the test body has returned, and the destroy message still reaches this handler.
    if (m.id != kPing) return win::DefaultMessageHandling(dialog_, m);
    allOnUiThread = allOnUiThread && std::this_thread::get_id() == uiThread;
    received.push_back(m.wParam);
    return 0;
  });
  std::atomic<int> accepted{0};
  // The handle is copied into the thread, so the worker doesn't read the fixture's member.
  std::thread poster([&, dialog = dialog_] {
    for (int i = 0; i < kCount; ++i) accepted += win::PostMessage(dialog, {kPing, std::uintptr_t(i), 0});
  });
  poster.join();
  EXPECT_EQ(accepted, kCount);
  // Posting never runs the handler on the poster's thread: nothing has arrived yet.
  EXPECT_TRUE(received.empty());
  ASSERT_TRUE(win::PumpUntil([&] { return received.size() == kCount; }, kBoundMs));
  EXPECT_TRUE(allOnUiThread);
  // Message i carries i in wParam, so received[0] is 0 and received[199] is 199 only if none was
  // lost, repeated or reordered.
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(received[i], std::uintptr_t(i));
}

TEST_F(WindowTest, DeadWindowIsSeenFromAnyThreadAndDropsItsMessages) {
  int pings = 0;
  dialog_ = win::CreateDialogWindow(0, [&](const win::Message& m) -> std::intptr_t {
    if (m.id == kPing) ++pings;
    return win::DefaultMessageHandling(dialog_, m);
  });
  ASSERT_TRUE(win::PostMessage(dialog_, {kPing, 0, 0}));
  ASSERT_TRUE(win::DestroyWindow(dialog_));

  // Both start true, so the checks below pass only if the worker really got false.
  bool aliveThere = true;
  bool postedThere = true;
  std::thread asker([&, dialog = dialog_] {
    aliveThere = win::IsWindow(dialog);
    postedThere = win::PostMessage(dialog, {kPing, 0, 0});
  });
  asker.join();
  EXPECT_FALSE(aliveThere);
  EXPECT_FALSE(postedThere);
  EXPECT_FALSE(win::IsWindow(0));
  EXPECT_FALSE(win::IsWindow(dialog_ + 1000));

  // Messages run in post order, so once a later one reached a live window the earlier one,
  // queued before its window died, has been dropped.
  bool witnessed = false;
  const win::Handle witness = win::CreateDialogWindow(0, [&](const win::Message& m) -> std::intptr_t {
    witnessed = witnessed || m.id == kPing;
    return 0;
  });
  std::thread([witness] { win::PostMessage(witness, {kPing, 0, 0}); }).join();
  ASSERT_TRUE(win::PumpUntil([&] { return witnessed; }, kBoundMs));
  EXPECT_EQ(pings, 0);
  // TearDown knows only dialog_, so this second window is destroyed by hand.
  win::DestroyWindow(witness);
}

TEST_F(WindowTest, PostedCloseEndsTheModalRunAndDestroysTheDialog) {
  std::vector<std::uint32_t> seen;
  dialog_ = win::CreateDialogWindow(0, [&](const win::Message& m) -> std::intptr_t {
    seen.push_back(m.id);
    if (m.id == kPing) {
      // From inside the run, as the page's bridge does: close the active dialog by a post.
      EXPECT_EQ(win::ActiveModalWindow(), dialog_);
      // The close is queued, not run in place, so this handler returns first; that is why kWmClose
      // follows kPing in the expected list.
      EXPECT_TRUE(win::PostClose(win::ActiveModalWindow()));
      return 0;
    }
    return win::DefaultMessageHandling(dialog_, m);
  });
  std::thread poster([dialog = dialog_] { win::PostMessage(dialog, {kPing, 0, 0}); });
  // The ping may be posted before or after the run starts; it is handled inside the run either
  // way, since nothing pumps earlier. Default handling of kWmClose then destroys the dialog and
  // ends the run with 2.
  const std::intptr_t code = win::RunModal(dialog_);
  poster.join();
  EXPECT_EQ(code, 2);
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{kPing, win::kWmClose, win::kWmDestroy}));
  EXPECT_FALSE(win::IsWindow(dialog_));
  EXPECT_FALSE(win::PostClose(dialog_));
  EXPECT_EQ(win::ActiveModalWindow(), 0u);
}

TEST_F(WindowTest, CanvasRepaintsWhenInvalidatedFromAWorker) {
  dialog_ = win::CreateDialogWindow(0, {});
  win::SetWindowSize(dialog_, 200, 200);
  std::atomic<int> paints{0};
  bool paintedOnUiThread = true;
  const auto uiThread = std::this_thread::get_id();
  const win::Handle canvas =
      win::CreateCanvasChild(dialog_, 100, win::Rect{0, 0, 200, 200}, [&](win::Painter&) {
        paintedOnUiThread = paintedOnUiThread && std::this_thread::get_id() == uiThread;
        ++paints;
      });
  ASSERT_NE(canvas, 0u);
  win::Show(dialog_);
  ASSERT_TRUE(win::PumpUntil([&] { return paints > 0; }, kBoundMs));
  // Taken after the first paint, so the second wait needs a further one.
  const int before = paints;
  std::thread([canvas] { win::InvalidateWindow(canvas); }).join();
  ASSERT_TRUE(win::PumpUntil([&] { return paints > before; }, kBoundMs));
  EXPECT_TRUE(paintedOnUiThread);
}

TEST_F(WindowTest, IconDecodesPicturesOnly) {
  // A 1 x 1 PNG.
  const std::vector<std::uint8_t> png = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
      0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F,
      0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8,
      0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00,
      0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  const win::Icon icon = win::Icon::FromImage(png);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon.Width(), 1);
  const std::vector<std::uint8_t> junk = {1, 2, 3, 4};
  EXPECT_FALSE(win::Icon::FromImage(junk));

  dialog_ = win::CreateDialogWindow(0, {});
  // The icon travels as a pointer inside an integer, so it must stay alive during the call.
  EXPECT_EQ(win::SendMessage(dialog_, {win::kWmSetIcon, win::kIconBig,
                                       reinterpret_cast<std::intptr_t>(&icon)}), 0);
}

TEST_F(WindowTest, MessageBoxSeamAnswersWithoutShowing) {
  std::vector<win::MessageBoxRequest> asked;
  win::SetMessageBoxResponder([&](const win::MessageBoxRequest& r) {
    asked.push_back(r);
    return win::kIdNo;
  });
  dialog_ = win::CreateDialogWindow(0, {});
  EXPECT_EQ(win::MessageBox(dialog_, L"Sure?", L"EMBER HTMLVIEW", win::kMbYesNo), win::kIdNo);
  // The responder outlives this call and refers to the local list, so it is cleared before the
  // ASSERT below can leave the test early.
  win::SetMessageBoxResponder({});
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].owner, dialog_);
  EXPECT_EQ(asked[0].text, L"Sure?");
  EXPECT_EQ(asked[0].caption, L"EMBER HTMLVIEW");
  EXPECT_EQ(asked[0].type, win::kMbYesNo);
}

}  // namespace
