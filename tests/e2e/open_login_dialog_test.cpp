// The dialog on the host's own GLib loop: opened, it returns at once; its callbacks come from the
// thread-default context of the opening thread, the end once and last, and none after a release.
#include <glib.h>

#include <atomic>
#include <thread>

#include "sign_in_dialog_fixture.h"

using namespace sign_in_dialog_test;

namespace {

// A host thread's own loop: a context of its own, the thread's default while the host lives.
class HostLoop {
 public:
  HostLoop() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    g_main_context_push_thread_default(context_);
  }
  ~HostLoop() {
    g_main_context_pop_thread_default(context_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  HostLoop(const HostLoop&) = delete;
  HostLoop& operator=(const HostLoop&) = delete;
  // Runs until Quit, or fails the test at the bound.
  void Run(int boundMs) {
    GSource* bound = g_timeout_source_new(static_cast<guint>(boundMs));
    g_source_set_callback(
        bound,
        [](gpointer data) {
          ADD_FAILURE() << "the dialog did not end in time";
          g_main_loop_quit(static_cast<GMainLoop*>(data));
          return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(bound, context_);
    g_main_loop_run(loop_);
    g_source_destroy(bound);
    g_source_unref(bound);
  }
  void Quit() { g_main_loop_quit(loop_); }

 private:
  GMainContext* context_;
  GMainLoop* loop_;
};

struct Seen {
  HostLoop* loop = nullptr;
  std::thread::id thread = std::this_thread::get_id();
  bool releaseInResult = false;
  bool releaseInEnded = false;
  std::atomic<int> results{0};
  std::atomic<int> ended{0};
  int shown = -1;
  std::atomic<bool> afterRelease{false};
  std::atomic<bool> releaseReturned{false};
};

void OnResultSeen(SessionRecord* session, const char*, void* userData) {
  auto* seen = static_cast<Seen*>(userData);
  EXPECT_EQ(std::this_thread::get_id(), seen->thread);
  EXPECT_EQ(seen->ended, 0) << "a result after the end";
  EXPECT_FALSE(seen->releaseReturned) << "a callback after the release returned";
  if (session != nullptr) seen->results++;
  if (seen->releaseInResult) {
    EXPECT_EQ(QRV_ReleaseLoginDLL(), 0);
  }
}

void OnEndedSeen(int shown, void* userData) {
  auto* seen = static_cast<Seen*>(userData);
  EXPECT_EQ(std::this_thread::get_id(), seen->thread);
  EXPECT_FALSE(seen->releaseReturned) << "the end after the release returned";
  seen->shown = shown;
  seen->ended++;
  // With another thread's release waiting for this end: it returns at once, and so does that one.
  if (seen->releaseInEnded) {
    EXPECT_EQ(QRV_ReleaseLoginDLL(), 0);
  }
  seen->loop->Quit();
}

class OpenLoginDialog : public SignInDialog {
 protected:
  void SetUp() override {
    SignInDialog::SetUp();
    if (IsSkipped()) return;
    realProgram_ = std::getenv("QRV_SIGN_IN_WINDOW");
    UseSignInPage("/cas/login");
    HostContext host = plugin_test::PluginWorld::Context();
    ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  }
  void TearDown() override {
    ::setenv("QRV_SIGN_IN_WINDOW", realProgram_.c_str(), 1);
    QRV_ReleaseLoginDLL();
    SignInDialog::TearDown();
  }
  static void UseProgram(const char* name) {
    ::setenv("QRV_SIGN_IN_WINDOW", (std::string(QRV_FAKE_WINDOW_PROGRAMS) + "/" + name).c_str(), 1);
  }
  std::string realProgram_;
};

TEST_F(OpenLoginDialog, ReturnsAtOnceAndCallsBackFromTheThreadsOwnLoopEndingOnceLast) {
  struct Case {
    const char* name;
    const char* program;
    bool releaseInResult;
    int results;
  };
  for (const Case& c : {Case{"signs in", "signs_in.sh", false, 1}, Case{"released from the result", "signs_in.sh", true, 1}}) {
    SCOPED_TRACE(c.name);
    UseProgram(c.program);
    HostLoop loop;
    Seen seen;
    seen.loop = &loop;
    seen.releaseInResult = c.releaseInResult;
    const auto start = std::chrono::steady_clock::now();
    const int dialog = QRV_OpenLoginDialog("", 0, OnResultSeen, OnOpenUrl, OnEndedSeen, &seen);
    EXPECT_LT(std::chrono::steady_clock::now() - start, Milliseconds(500)) << "the open waited";
    ASSERT_GT(dialog, 0);
    EXPECT_EQ(seen.results, 0) << "nothing is called back before the loop turns";
    EXPECT_EQ(QRV_OpenLoginDialog("", 0, OnResultSeen, OnOpenUrl, OnEndedSeen, &seen), 0) << "one at a time";
    loop.Run(10000);
    EXPECT_EQ(seen.results, c.results);
    EXPECT_EQ(seen.ended, 1);
    EXPECT_EQ(seen.shown, 1);
    EXPECT_EQ(QRV_CloseLoginDialog(dialog), 0) << "the dialog has ended";
    HostContext host = plugin_test::PluginWorld::Context();
    ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  }
}

// A release from another thread ends the dialog: the end runs on the dialog's thread, before the
// release returns, and nothing after it; the end may release again meanwhile.
TEST_F(OpenLoginDialog, AReleaseFromAnotherThreadEndsItBeforeItReturns) {
  UseProgram("silent.sh");
  for (const bool releaseInEnded : {false, true}) {
    SCOPED_TRACE(releaseInEnded ? "the end releases too" : "the end only");
    HostLoop loop;
    Seen seen;
    seen.loop = &loop;
    seen.releaseInEnded = releaseInEnded;
    ASSERT_GT(QRV_OpenLoginDialog("", 0, OnResultSeen, OnOpenUrl, OnEndedSeen, &seen), 0);
    std::thread releaser([&] {
      std::this_thread::sleep_for(Milliseconds(300));
      QRV_ReleaseLoginDLL();
      EXPECT_EQ(seen.ended, 1) << "the release returned before the end";
      seen.releaseReturned = true;
    });
    loop.Run(10000);
    releaser.join();
    EXPECT_EQ(seen.ended, 1);
    EXPECT_EQ(seen.shown, 1);
    HostContext host = plugin_test::PluginWorld::Context();
    ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  }
}

// The real program, closed by the host before it can have read its hello: it ends without
// showing its dialog.
TEST_F(OpenLoginDialog, ADialogClosedAtOnceEndsWithoutShowing) {
  HostLoop loop;
  Seen seen;
  seen.loop = &loop;
  const int dialog = QRV_OpenLoginDialog("", 0, OnResultSeen, OnOpenUrl, OnEndedSeen, &seen);
  ASSERT_GT(dialog, 0);
  EXPECT_EQ(QRV_CloseLoginDialog(dialog), 1);
  const auto start = std::chrono::steady_clock::now();
  loop.Run(10000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, Milliseconds(3000));
  EXPECT_EQ(seen.ended, 1);
  EXPECT_EQ(seen.shown, 0);
  EXPECT_EQ(DialogWindow(), 0u);
}

}  // namespace
