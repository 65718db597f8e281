// The test seams of QRVSDK64.dll: the call journal (QRVSDK_JOURNAL) and injected failures
// (QRVSDK_FAIL), held-back calls (QRVSDK_DELAY), and the library's behaviour under calls from several threads.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sdk/testing/journal.h"
#include "tests/sdk/sdk_fixture.h"

namespace sdk_test {
namespace {

using qrvsdk::testing::CallsOf;
using qrvsdk::testing::JournalEntry;
using qrvsdk::testing::ReadJournal;
using qrvsdk::testing::SplitArgs;

// Each test starts with an SDK of its own on the standard settings. A test switches a seam on with
// a ScopedEnv around the calls it is about, makes them through the function table or the helpers
// of `sdk`, then compares the results with the entries read back from the journal file. The
// journal path alone turns nothing on: lines appear when QRVSDK_JOURNAL is set to it.
class SdkSeamsTest : public ::testing::Test {
 protected:
  SdkSeamsTest() { sdk.WriteConfig(kStandardConfig); }

  std::vector<JournalEntry> Journal() const { return ReadJournal(journal); }

  InstalledSdk sdk;
  // Must stay below `sdk`: members are initialised in declaration order, and this path is built
  // from the SDK's folder.
  const std::string journal = (sdk.folder() / "journal.txt").string();
};

TEST_F(SdkSeamsTest, JournalHasOneLinePerCallWithReadableArgumentsAndResult) {
  const ScopedEnv on("QRVSDK_JOURNAL", journal);
  const auto& fn = sdk.fn();
  int value = -1;
  wchar_t* text = nullptr;
  fn.InitDLL(&value, kClientInfo, &text);
  // `text` is reused for the next result, so it is released first; both release functions get a
  // turn and must show up under their own names.
  fn.ReleaseBuffer(text);
  fn.GetWebServiceURL("qrv_users", &text);
  fn.ReleaseBuffer2(text);
  fn.StopAllRequest();
  fn.SetCurrentHost(L"https://cws.example");
  fn.GetCurrentHost(nullptr);
  fn.GetRecordedHost(kClientInfo, &text, L"", 1);
  fn.ReleaseBuffer2(text);
  // The unknown name gives result 3, so no release follows this call.
  fn.GetWebServiceURLbyHost(L"https://rec.example", kClientInfo, "qrv_nothing", &text, 0);
  fn.InitDLL(nullptr, nullptr, &text);

  // The four client texts print as one bracketed argument. Output pointers print as null or
  // non-null, since an address would differ from run to run, while the int is printed by its
  // value, here -1.
  const std::string info = R"(["al-7", "2.0.0.0", "Brennick Scrivane", "12.1"])";
  const std::vector<JournalEntry> expected = {
      {"QRV_InitDLL", "-1, " + info + ", non-null", 0},
      {"QRV_ReleaseBuffer", "non-null", 0},
      {"QRV_GetWebServiceURL", R"("qrv_users", non-null)", 0},
      {"QRV_ReleaseBuffer2", "non-null", 0},
      {"QRV_StopAllRequest", "", 0},
      {"QRV_SetCurrentHost", R"("https://cws.example")", 0},
      {"QRV_GetCurrentHost", "null", 2},
      {"QRV_GetRecordedHost", info + R"(, non-null, "", 1)", 0},
      {"QRV_ReleaseBuffer2", "non-null", 0},
      {"QRV_GetWebServiceURLbyHost",
       R"("https://rec.example", )" + info + R"(, "qrv_nothing", non-null, 0)", 3},
      {"QRV_InitDLL", "null, null, non-null", 2},
  };
  EXPECT_EQ(Journal(), expected);
}

TEST_F(SdkSeamsTest, JournalKeepsAwkwardTextsOnOneLineAndSplittable) {
  const ScopedEnv on("QRVSDK_JOURNAL", journal);
  // The text carries a quote, brackets, a backslash, a line break and ") -> 9". The result read
  // back must be 0, not the 9 inside the text.
  sdk.fn().SetCurrentHost(L"a \"q\", [b] \\ ) -> 9\nnext \u00e9");
  // A comma inside a text, a text that is just a bracket, and a missing fourth text; the last
  // makes the call return 2, so no host comes back.
  const char* info[4] = {"x, y", "2.0.0.0", "]", nullptr};
  EXPECT_EQ(sdk.RecordedHost(info), std::nullopt);

  const auto entries = Journal();
  // An assertion, because the entries are indexed below. The release is journaled even though the
  // get failed.
  ASSERT_EQ(entries.size(), 3u) << "SetCurrentHost, GetRecordedHost, ReleaseBuffer2";
  // Quotes and backslashes gain a backslash, the line break becomes the two characters \n, and the
  // accented letter stays as UTF-8.
  EXPECT_EQ(entries[0].args, "\"a \\\"q\\\", [b] \\\\ ) -> 9\\nnext \u00e9\"");
  EXPECT_EQ(entries[0].result, 0);
  EXPECT_EQ(
      SplitArgs(entries[1].args),
      (std::vector<std::string>{R"(["x, y", "2.0.0.0", "]", null])", "non-null", R"("")", "0"}));
  EXPECT_EQ(entries[1].result, 2);
}

TEST_F(SdkSeamsTest, JournalIsWrittenOnlyWhileTheVariableIsSet) {
  // A call before and one after the scope: a setting kept from the first call would lose the
  // middle entry, and one kept after the scope would add a third.
  sdk.fn().StopAllRequest();
  {
    const ScopedEnv on("QRVSDK_JOURNAL", journal);
    sdk.fn().SetCurrentHost(L"https://on.example");
  }
  sdk.fn().StopAllRequest();
  EXPECT_EQ(Journal(),
            (std::vector<JournalEntry>{{"QRV_SetCurrentHost", R"("https://on.example")", 0}}));
}

// A page that faults at any access: an argument that lies in it shows whether it was printed.
class UnreadablePage {
 public:
  UnreadablePage()
      : page_(mmap(nullptr, kSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {
    // The destructor does not run when the constructor throws, so a failed mapping is never
    // unmapped.
    if (page_ == MAP_FAILED) throw std::runtime_error("mmap failed");
  }
  ~UnreadablePage() { munmap(page_, kSize); }
  // A copy would unmap the same page twice.
  UnreadablePage(const UnreadablePage&) = delete;
  UnreadablePage& operator=(const UnreadablePage&) = delete;

  template <typename T>
  T* As() const {
    return static_cast<T*>(page_);
  }

 private:
  static constexpr size_t kSize = 4096;
  void* page_;
};

// The arguments are printed for the journal only: while it is off, arguments that the work itself
// never reads (the value and client texts of QRV_InitDLL, the empty text of QRV_GetRecordedHost)
// are never touched, so the calls succeed even with them in unreadable memory.
TEST_F(SdkSeamsTest, ArgumentsArePrintedOnlyWhileJournaling) {
  const UnreadablePage page;
  const char* unreadableInfo[4] = {page.As<char>(), page.As<char>(), page.As<char>(),
                                   page.As<char>()};
  // Runs in the child process of a death test. Every call stands left of `&& ok`, so it is made
  // even after an earlier one failed.
  const auto calls = [&] {
    wchar_t* text = nullptr;
    bool ok = sdk.fn().InitDLL(page.As<int>(), unreadableInfo, &text) == 0;
    ok = sdk.fn().ReleaseBuffer(text) == 0 && ok;
    ok = sdk.fn().GetRecordedHost(kClientInfo, &text, page.As<wchar_t>(), 0) == 0 && ok;
    ok = sdk.fn().ReleaseBuffer2(text) == 0 && ok;
    // Ends the child at once, without destructors or exit handlers, so the child does not clean up
    // what the parent test still uses.
    std::_Exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(calls(), ::testing::ExitedWithCode(0), "") << "journal off";
  // Set between the two expectations, so the same lambda runs first without the journal and then
  // with it.
  const ScopedEnv on("QRVSDK_JOURNAL", journal);
  EXPECT_DEATH(calls(), "") << "journal on: the same arguments are printed, and fault";
}

TEST_F(SdkSeamsTest, NamedFunctionsFailWithOneWithoutDoingTheirWork) {
  ASSERT_EQ(sdk.Init(kClientInfo).first, 0);
  sdk.WriteConfig("recorded_host = https://new.example\n");
  {
    const ScopedEnv on("QRVSDK_JOURNAL", journal);
    // One comma is followed by a space and the other is not; both spellings must be accepted.
    const ScopedEnv fail("QRVSDK_FAIL", "QRV_InitDLL, QRV_GetCurrentHost,QRV_SetCurrentHost");
    int value = -1;
    wchar_t* text = reinterpret_cast<wchar_t*>(&value);  // must come back null, not freed
    EXPECT_EQ(sdk.fn().InitDLL(&value, kClientInfo, &text), 1);
    EXPECT_EQ(text, nullptr);
    // Made non-null again, since the previous call cleared it and the null check below would
    // otherwise prove nothing.
    text = reinterpret_cast<wchar_t*>(&value);
    EXPECT_EQ(sdk.fn().GetCurrentHost(&text), 1);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(sdk.fn().SetCurrentHost(L"https://ignored.example"), 1);
  }
  // The edited file names no current host, so the recorded one is current; the failed set
  // changed nothing.
  EXPECT_EQ(sdk.CurrentHost(), L"https://new.example");
  ASSERT_EQ(sdk.Init(kClientInfo).first, 0);
  EXPECT_EQ(sdk.RecordedHost(kClientInfo), L"https://new.example");

  const auto entries = Journal();
  ASSERT_EQ(entries.size(), 3u);
  // The arguments are compared with themselves, which leaves just the name and the result to be
  // checked.
  EXPECT_EQ(entries[0], (JournalEntry{"QRV_InitDLL", entries[0].args, 1}));
  EXPECT_EQ(entries[1], (JournalEntry{"QRV_GetCurrentHost", "non-null", 1}));
  EXPECT_EQ(entries[2], (JournalEntry{"QRV_SetCurrentHost", R"("https://ignored.example")", 1}));
}

TEST_F(SdkSeamsTest, NthCallFailsCountingEveryCallSinceTheLibraryWasLoaded) {
  EXPECT_EQ(sdk.CurrentHost(), L"https://cws.example");  // call 1, before the plan exists
  const ScopedEnv fail("QRVSDK_FAIL",
                       "QRV_GetCurrentHost@2,QRV_GetCurrentHost@4,QRV_StopAllRequest@x");
  struct Case {
    int call;
    bool fails;
  };
  // Each round makes one QRV_GetCurrentHost call. The call above was number 1, so the rounds are
  // calls 2 to 5, and 2 and 4 come back empty.
  for (const Case& c : {Case{2, true}, Case{3, false}, Case{4, true}, Case{5, false}}) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(sdk.CurrentHost().has_value(), !c.fails);
  }
  EXPECT_EQ(sdk.fn().StopAllRequest(), 0) << "a count that is not a number fails nothing";
  EXPECT_EQ(sdk.RecordedHost(kClientInfo), L"https://rec.example:8443")
      << "other functions unaffected";
}

// A held-back call keeps its place in the count and lets other threads' calls through meanwhile.
TEST_F(SdkSeamsTest, ADelayedCallWaitsWithoutHoldingBackTheOthers) {
  const ScopedEnv delay("QRVSDK_DELAY", "QRV_GetWebServiceURL@1=400, QRV_StopAllRequest=x");
  const auto begun = std::chrono::steady_clock::now();
  std::thread slow([&] { EXPECT_TRUE(sdk.Url("qrv_users")); });
  // Gives the other thread time to enter first and become call 1, the one held for 400 ms.
  // Otherwise the call from this thread would be held instead.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(sdk.fn().StopAllRequest(), 0);
  EXPECT_TRUE(sdk.Url("qrv_users")) << "the second call is not held back";
  // Taken before the join, so it covers the 50 ms sleep and this thread's two calls but not the
  // held one.
  const auto others = std::chrono::steady_clock::now() - begun;
  slow.join();
  const auto all = std::chrono::steady_clock::now() - begun;
  EXPECT_LT(others, std::chrono::milliseconds(400));
  EXPECT_GE(all, std::chrono::milliseconds(400));
}

TEST_F(SdkSeamsTest, CallsFromManyThreadsStaySerialisedAndJournalLinesStayWhole) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 100;
  const ScopedEnv on("QRVSDK_JOURNAL", journal);
  // 8 threads times 100 rounds make 800 calls of this function, so the plan fails number 400, in
  // the midst of the contention.
  const ScopedEnv fail("QRVSDK_FAIL",
                       "QRV_GetCurrentHost@" + std::to_string(kThreads * kRounds / 2));
  // Sized before the threads start, and each thread appends to its own element, so the test needs
  // no lock.
  std::vector<std::vector<std::wstring>> seen(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        const std::wstring host = L"https://h" + std::to_wstring(t) + L".example";
        for (int round = 0; round < kRounds; ++round) {
          // The host is shared by all threads, so the reads below may return another thread's
          // host. The later check is therefore on the whole form of the text, not on the thread's
          // own number.
          sdk.fn().SetCurrentHost(host.c_str());
          if (auto url = sdk.Url("qrv_users")) seen[t].push_back(*url);
          // The suffix gives hosts the same shape as the URLs, so one check serves both. The
          // injected failure returns nothing and is skipped.
          if (auto current = sdk.CurrentHost()) seen[t].push_back(*current + L"/api/user/info");
        }
      });
    }
  }
  // The jthreads joined at the end of the block above, so the texts and the journal are complete
  // here.
  for (const auto& urls : seen) {
    for (const std::wstring& url : urls) {
      ASSERT_TRUE(url.starts_with(L"https://h") && url.ends_with(L".example/api/user/info"));
    }
  }
  const auto entries = Journal();
  // Five lines a round, 8 * 100 * 5 = 4000; a torn or lost line would change the count.
  EXPECT_EQ(entries.size(), static_cast<size_t>(kThreads * kRounds * 5))
      << "set, get URL, get host, and a release after each get";
  const auto hosts = CallsOf(entries, "QRV_GetCurrentHost");
  ASSERT_EQ(hosts.size(), static_cast<size_t>(kThreads * kRounds));
  // Index 399 is the 400th call in the journal.
  EXPECT_EQ(hosts[kThreads * kRounds / 2 - 1].result, 1)
      << "the journal's order is the count's order";
  EXPECT_EQ(std::count_if(hosts.begin(), hosts.end(),
                          [](const JournalEntry& e) { return e.result != 0; }),
            1);
}

}  // namespace
}  // namespace sdk_test
