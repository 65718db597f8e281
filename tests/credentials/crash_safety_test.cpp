// Remembered credentials must survive the host being killed in the middle of a save, and several
// host processes saving at once. Children are forked: each hive connection is opened after the
// fork (the parent holds no key open while it forks), as SQLite requires.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/text.h"
#include "credentials/password_protection.h"
#include "credentials/registry_text.h"
#include "service_sdk/sdk_loader.h"
#include "tests/plugin/plugin_world.h"

namespace {

using plugin_test::PluginWorld;
namespace registry = platform::registry;

constexpr int kExitBoundMilliseconds = 10000;

struct StoredName {
  const wchar_t* value;
  bool isProtected;
};
constexpr StoredName kEmail{L"KeyLoginedUserEmail", false};
constexpr StoredName kToken{L"KeyLoginedAutoKey", true};
constexpr StoredName kPassword{L"KeyLoginedAutoWord", true};
constexpr StoredName kNames[] = {kEmail, kToken, kPassword};

std::wstring HostKey(const std::wstring& host) {
  return L"Software\\Brennick\\Lectern 12.1\\plugins\\" + host + L"\\";
}

std::uint32_t Checksum(const std::wstring& text) {
  std::uint32_t hash = 2166136261u;
  for (const wchar_t c : text) hash = (hash ^ static_cast<std::uint32_t>(c)) * 16777619u;
  return hash;
}

// "<writer>/<round>/<filler>#<checksum>"; the filler's length changes every round, so that a
// torn value could not pass for a whole one.
std::wstring Payload(int writer, long round) {
  std::wstring body = std::to_wstring(writer) + L"/" + std::to_wstring(round) + L"/" +
                      std::wstring(static_cast<size_t>(round * 37 % 500), static_cast<wchar_t>(L'a' + round % 26));
  return body + L"#" + std::to_wstring(Checksum(body));
}

struct ParsedPayload {
  int writer;
  long round;
};

std::optional<ParsedPayload> Parse(const std::wstring& text) {
  const auto hash = text.rfind(L'#');
  if (hash == std::wstring::npos) return std::nullopt;
  const std::wstring body = text.substr(0, hash);
  if (text.substr(hash + 1) != std::to_wstring(Checksum(body))) return std::nullopt;
  const auto slash = body.find(L'/');
  const int writer = std::stoi(body.substr(0, slash));
  const long round = std::stol(body.substr(slash + 1));
  if (Payload(writer, round) != text) return std::nullopt;
  return ParsedPayload{writer, round};
}

// The plug-in object of this process, storing below the host key of `host`.
CQuorvaultLoginPlugin& PluginFor(const std::wstring& host) {
  CQuorvaultLoginPlugin* plugin = CQuorvaultLoginPlugin::GetInstance().get();
  if (!plugin->InitPlugin(PluginWorld::Context())) throw std::runtime_error("no plug-in");
  SdkLibrary()->QRV_SetCurrentHost((L"https://" + host).c_str());
  return *plugin;
}

// One save, through the plug-in's store on even rounds and the registry text primitive on odd
// ones; both leave the same stored form.
void Save(CQuorvaultLoginPlugin& plugin, const std::wstring& host, const StoredName& name,
          long round, const std::wstring& text) {
  if (round % 2 == 0) {
    if (name.value == kEmail.value) plugin.SaveRememberedEmail(text);
    if (name.value == kToken.value) plugin.SaveRememberedToken(text);
    if (name.value == kPassword.value) plugin.SaveRememberedPassword(text);
    return;
  }
  if (!WriteRegistryString(HostKey(host), name.value, name.isProtected ? ProtectText(text) : text)) {
    throw std::runtime_error("save failed");
  }
}

std::optional<std::wstring> Load(const std::wstring& host, const StoredName& name) {
  const RegistryRead read = ReadRegistryString(registry::Root::CurrentUser, HostKey(host), name.value, 4096);
  if (!read.ok) return std::nullopt;
  return name.isProtected ? UnprotectText(read.text) : read.text;
}

// A forked child running `body`; its exit code is what body returns, 1 when it throws. A child
// still running when the object goes (a failed assertion) is killed and reaped.
class Child {
 public:
  explicit Child(const std::function<int()>& body) : pid_(fork()) {
    if (pid_ == 0) {
      int code = 1;
      try {
        code = body();
      } catch (...) {
      }
      _exit(code);
    }
  }
  ~Child() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return pid_ > 0; }
  void Kill() const { kill(pid_, SIGKILL); }

  // The child's wait status, or nullopt when it has not ended within the bound.
  std::optional<int> WaitForExit(int boundMilliseconds) {
    const int descriptor = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (descriptor < 0) return std::nullopt;
    pollfd ready{descriptor, POLLIN, 0};
    const int polled = poll(&ready, 1, boundMilliseconds);
    close(descriptor);
    int status = 0;
    if (polled != 1 || waitpid(pid_, &status, 0) != pid_) return std::nullopt;
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_;
};

class Pipe {
 public:
  Pipe() {
    if (pipe(ends_) != 0) throw std::runtime_error("no pipe");
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int ReadEnd() const { return ends_[0]; }
  int WriteEnd() const { return ends_[1]; }
  void CloseRead() { CloseEnd(ends_[0]); }
  void CloseWrite() { CloseEnd(ends_[1]); }

 private:
  static void CloseEnd(int& end) {
    if (end >= 0) close(end);
    end = -1;
  }
  int ends_[2] = {-1, -1};
};

// Reads one round number the child reported; nullopt at the bound or when the child is gone.
std::optional<long> ReadReport(int descriptor, int boundMilliseconds) {
  pollfd ready{descriptor, POLLIN, 0};
  long round = 0;
  if (poll(&ready, 1, boundMilliseconds) != 1 || read(descriptor, &round, sizeof round) != sizeof round) {
    return std::nullopt;
  }
  return round;
}

TEST(CrashSafety, KilledMidSaveLeavesEveryValueWholeOldOrNew) {
  PluginWorld world;
  const std::wstring host = L"cws.crash.example";
  std::random_device device;
  const unsigned seed = device();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);

  long nextRound = 1;
  for (int attempt = 0; attempt < 10; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    Pipe reports;
    const long firstRound = nextRound;
    Child child([&] {
      reports.CloseRead();
      CQuorvaultLoginPlugin& plugin = PluginFor(host);
      for (long round = firstRound;; ++round) {
        for (const StoredName& name : kNames) Save(plugin, host, name, round, Payload(0, round));
        if (write(reports.WriteEnd(), &round, sizeof round) != sizeof round) return 1;
      }
    });
    ASSERT_TRUE(child.Started());
    reports.CloseWrite();

    // Once the child is saving, the kill lands at a random moment of its loop: the pause only
    // picks that moment, nothing is waited for.
    ASSERT_TRUE(ReadReport(reports.ReadEnd(), kExitBoundMilliseconds).has_value()) << "no save";
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(random)));
    child.Kill();
    const std::optional<int> status = child.WaitForExit(kExitBoundMilliseconds);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFSIGNALED(*status)) << "the writer stopped on its own";
    // The last round in the pipe is the last one the child finished.
    long reported = firstRound;
    while (const std::optional<long> report = ReadReport(reports.ReadEnd(), kExitBoundMilliseconds)) {
      reported = *report;
    }

    const registry::KeyResult opened = registry::OpenKey(registry::Root::CurrentUser, HostKey(host), registry::kKeyRead);
    ASSERT_EQ(opened.code, registry::kSuccess);
    const registry::ValuesResult values = registry::EnumValues(opened.key);
    ASSERT_EQ(values.code, registry::kSuccess);
    EXPECT_EQ(values.values.size(), std::size(kNames));

    long newest = 0;
    long oldest = nextRound + 1000000;
    for (const StoredName& name : kNames) {
      SCOPED_TRACE(WideToUtf8(name.value));
      const std::optional<std::wstring> text = Load(host, name);
      ASSERT_TRUE(text.has_value());
      const std::optional<ParsedPayload> parsed = Parse(*text);
      ASSERT_TRUE(parsed.has_value()) << "torn value: " << WideToUtf8(*text);
      // Every round the child finished is saved for good; the one it was in may be too.
      EXPECT_GE(parsed->round, reported);
      EXPECT_LE(parsed->round, reported + 1);
      newest = std::max(newest, parsed->round);
      oldest = std::min(oldest, parsed->round);
    }
    // The three values of a round are saved one after the other, so at most one round apart.
    EXPECT_LE(newest - oldest, 1);
    nextRound = newest + 1;
  }
}

TEST(CrashSafety, FourProcessesSavingAtOnceLoseNothing) {
  PluginWorld world;
  constexpr int kWriters = 4;
  constexpr long kRounds = 40;
  auto hostOf = [](int writer) { return L"cws.writer" + std::to_wstring(writer) + L".example"; };

  Pipe start;
  std::vector<std::unique_ptr<Child>> children;
  for (int writer = 0; writer < kWriters; ++writer) {
    children.push_back(std::make_unique<Child>([&, writer] {
      start.CloseWrite();
      char go = 0;
      if (read(start.ReadEnd(), &go, 1) != 0) return 2;  // all start when the parent closes its end
      // What is shown here is that no save is lost or torn; the host's short wait for a held
      // hive, which a slow machine's commits could outlast, has tests of its own.
      platform::registry::SetBusyWait(std::chrono::seconds(10));
      CQuorvaultLoginPlugin& plugin = PluginFor(hostOf(writer));
      for (long round = 1; round <= kRounds; ++round) {
        for (const StoredName& name : kNames) {
          Save(plugin, hostOf(writer), name, round, Payload(writer, round));
          if (Load(hostOf(writer), name) != Payload(writer, round)) return 3;
        }
        const RememberedSignIn remembered = plugin.LoadRememberedSignIn();
        if (remembered.email != Payload(writer, round)) return 4;
        if (remembered.token != Payload(writer, round)) return 5;
      }
      return 0;
    }));
    ASSERT_TRUE(children.back()->Started());
  }
  start.CloseWrite();

  for (const auto& child : children) {
    const std::optional<int> status = child->WaitForExit(kExitBoundMilliseconds);
    ASSERT_TRUE(status.has_value()) << "a writer hung";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
  }
  for (int writer = 0; writer < kWriters; ++writer) {
    for (const StoredName& name : kNames) {
      EXPECT_EQ(Load(hostOf(writer), name), Payload(writer, kRounds)) << writer;
    }
  }
}

}  // namespace
