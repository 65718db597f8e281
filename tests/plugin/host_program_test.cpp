// A host program: it loads the plug-in with dlopen and knows only the records' layout and the
// exports, as a desktop application would.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/text/utf_codec.h"
#include "tests/support/captured_output.h"
#include "tests/support/held_lock.h"
#include "tests/support/without_write_access.h"

namespace {

namespace fs = std::filesystem;

// Passed to the plug-in as a bare pointer through a dlsym function, so no compiler checks that
// both sides agree. The order and types of these members are the contract, and both sides must use
// the same standard library layout for the strings.
struct HostRecord {
  std::wstring an;
  std::string av;
  std::string al;
  std::string registryPath;
};

// The sign-in result as the callback receives it. The sign-ins in these tests all fail, so it
// serves here only to give the callback its signature.
struct SessionLayout {
  std::wstring userId, accessToken, email, displayName, avatar;
};

using Callback = void (*)(SessionLayout*, const char*, void*);
using OpenUrl = void (*)(const wchar_t*, void*);

constexpr wchar_t kViewerKey[] = L"SOFTWARE\\Wow6432Node\\Brennick Software\\Brennick Lectern";
constexpr wchar_t kEditorKey[] = L"SOFTWARE\\Wow6432Node\\Brennick Software\\Brennick Scrivane";

// Writes a text value to the machine hive as a registry string. The ASSERT lines leave only this
// helper when they fail, not the caller.
void SetMachineText(const std::wstring& key, const std::wstring& name, const std::wstring& text) {
  namespace reg = platform::registry;
  auto opened = reg::CreateKey(reg::Root::LocalMachine, key, reg::kKeyWrite);
  ASSERT_EQ(opened.code, reg::kSuccess);
  std::u16string units = platform::text::WideToUtf16(text);
  // The terminating zero is stored as part of the value.
  units.push_back(u'\0');
  std::vector<std::uint8_t> bytes;
  for (char16_t u : units) {
    // Low byte first, as UTF-16LE: the letter A, 0x0041, is stored as 41 00, and the terminator
    // adds 00 00.
    bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  ASSERT_EQ(reg::SetValue(opened.key, name, reg::kRegSz, bytes), reg::kSuccess);
}

// Gives each test its own temporary root with a registry, a viewer folder and an editor folder,
// then loads the plug-in. Nothing closes the library again, so tests that run in one process share
// whatever it keeps; TearDown only calls its release export.
class HostProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X characters, so it needs a writable buffer.
    std::string pattern = (fs::temp_directory_path() / "qrv-host-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    ::setenv("QRV_REGISTRY_DIR", (root_ / "registry").c_str(), 1);
    fs::create_directories(ViewerFolder());
    fs::create_directories(EditorFolder());
    // The registry directory has to be set before this write, or the value would land in another
    // hive. One folder is stored with a trailing backslash and the other without, so both
    // spellings are in use.
    SetMachineText(kViewerKey, L"InstallPath", ViewerFolder().wstring() + L"\\");
    SetMachineText(kEditorKey, L"InstallPath", EditorFolder().wstring());
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call, and RTLD_LOCAL
    // keeps the plug-in's symbols out of the lookup for other libraries.
    plugin_ = dlopen(std::getenv("QRV_PLUGIN_PATH"), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plugin_, nullptr) << dlerror();
    Resolve(init_, "QRV_InitLoginDLL");
    Resolve(release_, "QRV_ReleaseLoginDLL");
    Resolve(autoLogin_, "QRV_AutoLoginAsync");
    Resolve(cancel_, "QRV_CancelAutoLogin");
    Resolve(isLogin_, "QRV_IsLogin");
  }
  void TearDown() override {
    // TearDown also runs after a SetUp that stopped early, when this pointer may still be null.
    if (release_ != nullptr) release_();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // The slot's own type decides the cast, so each export is called with the signature declared for
  // its member. A missing export is a fatal failure, and the test body then does not run.
  template <typename F>
  void Resolve(F& slot, const char* name) {
    slot = reinterpret_cast<F>(dlsym(plugin_, name));
    ASSERT_NE(slot, nullptr) << name;
  }

  fs::path ViewerFolder() const { return root_ / "lectern"; }
  fs::path EditorFolder() const { return root_ / "scrivane"; }

  // Copies the library named by an environment variable to the file name the plug-in looks for.
  // Overwriting lets a test replace a defective SDK with a complete one at the same path.
  static void InstallSdk(const fs::path& folder, const char* variable = "QRVSDK_PATH") {
    fs::copy_file(std::getenv(variable), folder / "QRVSDK64.dll",
                  fs::copy_options::overwrite_existing);
    // The host written here turns up again in the registry path of the remembered token, which the
    // debug line test expects.
    std::ofstream(folder / "QRVSDK64.conf") << "recorded_host = https://cws.rec.example\n"
                                               "service.qrv_users = {host}/api/user/info\n";
  }

  // A record with every value filled in; tests clear or change single members to reach one
  // particular refusal.
  static HostRecord Host() {
    return HostRecord{L"Brennick Lectern", "12.1", "al-7",
                      "HKEY_CURRENT_USER\\Software\\Brennick\\Lectern 12.1"};
  }

  fs::path root_;
  void* plugin_ = nullptr;
  int (*init_)(HostRecord*) = nullptr;
  int (*release_)() = nullptr;
  int (*autoLogin_)(Callback, void*) = nullptr;
  int (*cancel_)() = nullptr;
  int (*isLogin_)() = nullptr;
};

struct Errors {
  std::vector<std::string> texts;
};

// Every callback in these tests reports a failure, so the session must be null. The text is copied
// into the list, because the pointer belongs to the caller.
void CollectError(SessionLayout* session, const char* error, void* userData) {
  EXPECT_EQ(session, nullptr);
  static_cast<Errors*>(userData)->texts.emplace_back(error != nullptr ? error : "(null)");
}

TEST_F(HostProgram, ANullContextIsRefusedAndLeavesNothingToSignInWith) {
  EXPECT_EQ(init_(nullptr), 0);
  EXPECT_EQ(autoLogin_(CollectError, nullptr), 0);
  EXPECT_EQ(isLogin_(), 0);
}

TEST_F(HostProgram, AutomaticSignInBeforeAnyInitialisationIsRefused) {
  Errors errors;
  EXPECT_EQ(autoLogin_(CollectError, &errors), 0);
  // This refusal shows in the return value alone; the callback is not called.
  EXPECT_TRUE(errors.texts.empty());
}

TEST_F(HostProgram, WithoutTheSdkInitialisationFailsUntilTheSdkAppears) {
  HostRecord host = Host();
  EXPECT_EQ(init_(&host), 0);
  // The context was copied all the same: the automatic sign-in passes its first check.
  Errors errors;
  EXPECT_EQ(autoLogin_(CollectError, &errors), 0);
  EXPECT_EQ(errors.texts, std::vector<std::string>{"QRVSDK DLL is not create"});

  InstallSdk(ViewerFolder());
  // The earlier failure is not remembered: the same call looks for the file again and finds it.
  EXPECT_EQ(init_(&host), 1);
}

TEST_F(HostProgram, ASecondInitialisationKeepsTheFirstTexts) {
  InstallSdk(ViewerFolder());
  HostRecord host = Host();
  EXPECT_EQ(init_(&host), 1);
  HostRecord withoutVersion = Host();
  withoutVersion.av.clear();
  EXPECT_EQ(init_(&withoutVersion), 1);
  Errors errors;
  EXPECT_EQ(autoLogin_(CollectError, &errors), 0);  // not 104: the first version is kept
  // This text shows that the checks on the host values have passed and that the search got as far
  // as the registry, which holds no token.
  EXPECT_EQ(errors.texts, std::vector<std::string>{"token is null"});
}

TEST_F(HostProgram, MissingHostValuesAreReportedByCodeInTheirOrder) {
  InstallSdk(ViewerFolder());
  struct Case {
    const char* name;
    std::string av, al, registryPath;
    int code;
  };
  // The version is checked first, then the client value, then the registry path. With everything
  // empty the answer is 104; with only the version filled in it is 105, although the path is empty
  // too.
  const Case cases[] = {
      {"version and client value empty", "", "", "HKEY_CURRENT_USER\\K", 104},
      {"everything empty", "", "", "", 104},
      {"client value empty", "1", "", "", 105},
      {"registry path empty", "1", "a", "", 103},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a release the plug-in would keep the texts of the case before and answer with that
    // case's code.
    EXPECT_EQ(release_(), 0);
    HostRecord host{L"Brennick Lectern", c.av, c.al, c.registryPath};
    EXPECT_EQ(init_(&host), 1);
    Errors errors;
    EXPECT_EQ(autoLogin_(CollectError, &errors), c.code);
    // Missing values are answered by the return code only, not through the callback.
    EXPECT_TRUE(errors.texts.empty());
  }
}

TEST_F(HostProgram, ReleaseAlwaysAnswersZeroAndForgetsTheSignIn) {
  EXPECT_EQ(release_(), 0);
  // Releasing a second time, with nothing left to release, gives the same answer.
  EXPECT_EQ(release_(), 0);
  EXPECT_EQ(isLogin_(), 0);
  EXPECT_EQ(cancel_(), 0);
}

TEST_F(HostProgram, TheLoadedSdkIsReusedByTheNextPluginObject) {
  InstallSdk(ViewerFolder());
  HostRecord host = Host();
  EXPECT_EQ(init_(&host), 1);
  // With the file gone, the next initialisation can succeed only by using the library that is
  // already loaded.
  fs::remove(ViewerFolder() / "QRVSDK64.dll");
  EXPECT_EQ(release_(), 0);
  EXPECT_EQ(init_(&host), 1);
}

TEST_F(HostProgram, AnSdkLackingAFunctionIsRefusedAndTheNextCallSearchesAgain) {
  InstallSdk(ViewerFolder(), "QRVSDK_LACKING_PATH");
  HostRecord host = Host();
  EXPECT_EQ(init_(&host), 0);
  // Success after this copy shows that the refused library was not kept.
  InstallSdk(ViewerFolder());
  EXPECT_EQ(init_(&host), 1);
}

TEST_F(HostProgram, AHostNamedScrivaneAnywhereUsesTheEditorsFolder) {
  InstallSdk(EditorFolder());
  HostRecord host = Host();
  // The editor's name stands in the middle of a longer one. Only the editor's folder holds an SDK,
  // so a successful call tells which folder was chosen.
  host.an = L"My Brennick Scrivane Pro";
  EXPECT_EQ(init_(&host), 1);
}

TEST_F(HostProgram, TheEditorsNameIsMatchedWithCase) {
  InstallSdk(EditorFolder());
  HostRecord host = Host();
  host.an = L"brennick scrivane";
  EXPECT_EQ(init_(&host), 0);  // the viewer's folder has no SDK
}

// Each cause of a failed initialisation or of an automatic sign-in that does not start, one
// after the other in this process (the SDK, once loaded, stays): with QRV_DEBUG_OUTPUT set, one
// line on standard error says what failed and where; without it, nothing.
TEST_F(HostProgram, EachCauseOfAFailureIsOneDebugLine) {
  ::setenv("QRV_DEBUG_OUTPUT", "1", 1);
  const fs::path malformed = root_ / "malformed.json";
  std::ofstream(malformed) << R"({"configServer":"https://a.example","webServiceServer":"https://b.example",)"
                              R"("authServer":"https://c.example","credentialKey":"xyz","credentialIv":"8203716459027413"})";
  HostRecord host = Host();
  HostRecord noVersion = Host();
  noVersion.av.clear();
  HostRecord controlled = Host();
  controlled.al = "al\r\nX-Other: 1";
  Errors errors;
  std::optional<test_support::LockHeldElsewhere> held;
  struct Case {
    const char* cause;
    std::function<void()> arrange;
    std::function<int()> call;
    int answer;
    std::string line;  // what follows "quorvault-login: "
  };
  const Case cases[] = {
      {"sign-in before any initialisation", [] {}, [&] { return autoLogin_(CollectError, &errors); }, 0,
       "QRV_AutoLoginAsync: no host context: QRV_InitLoginDLL was not called"},
      {"null context", [] {}, [&] { return init_(nullptr); }, 0,
       "QRV_InitLoginDLL: no HostContext (a null pointer)"},
      {"control character", [] {}, [&] { return init_(&controlled); }, 0,
       "QRV_InitLoginDLL: HostContext.al holds a control character"},
      {"no settings file", [&] { ::setenv("QRV_SETTINGS", (root_ / "absent.json").c_str(), 1); },
       [&] { return init_(&host); }, 0,
       "QRV_InitLoginDLL: settings: cannot read " + (root_ / "absent.json").string()},
      {"malformed settings", [&] { ::setenv("QRV_SETTINGS", malformed.c_str(), 1); },
       [&] { return init_(&host); }, 0,
       "QRV_InitLoginDLL: settings: credentialKey must be 32 hexadecimal digits (" + malformed.string() + ")"},
      {"no SDK file", [] { ::unsetenv("QRV_SETTINGS"); }, [&] { return init_(&noVersion); }, 0,
       "QRV_InitLoginDLL: no service SDK at " + (ViewerFolder() / "QRVSDK64.dll").string() + ": no such file"},
      {"empty version", [] {}, [&] { return autoLogin_(CollectError, &errors); }, 104,
       "QRV_AutoLoginAsync: HostContext.av is empty"},
      {"SDK that is no library", [&] { std::ofstream(ViewerFolder() / "QRVSDK64.dll") << "not a library"; },
       [&] { return init_(&host); }, 0,
       "QRV_InitLoginDLL: no service SDK at " + (ViewerFolder() / "QRVSDK64.dll").string() + ": cannot load it: "},
      {"SDK lacking a function", [&] { InstallSdk(ViewerFolder(), "QRVSDK_LACKING_PATH"); },
       [&] { return init_(&host); }, 0,
       "QRV_InitLoginDLL: no service SDK at " + (ViewerFolder() / "QRVSDK64.dll").string() +
           ": it lacks QRV_StopAllRequest"},
      {"machine hive held by another process", [&] { held.emplace(root_ / "registry" / "machine.db"); },
       [&] { return init_(&host); }, 0,
       "QRV_InitLoginDLL: no service SDK: HKEY_LOCAL_MACHINE could not be read: the hive is held by another "
       "process, code 170"},
      {"no installation folder",
       [&] {
         held.reset();
         SetMachineText(kViewerKey, L"InstallPath", L"lectern");
       },
       [&] { return init_(&host); }, 0,
       "QRV_InitLoginDLL: no service SDK: no absolute installation folder in HKEY_LOCAL_MACHINE (the "
       "viewer's InstallPath or InstallLocation)"},
      {"no remembered token",
       [&] {
         SetMachineText(kViewerKey, L"InstallPath", ViewerFolder().wstring());
         InstallSdk(ViewerFolder());
         ASSERT_EQ(init_(&host), 1);
       },
       [&] { return autoLogin_(CollectError, &errors); }, 0,
       "QRV_AutoLoginAsync: no remembered token in HKEY_CURRENT_USER\\Software\\Brennick\\Lectern "
       "12.1\\plugins\\cws.rec.example\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    c.arrange();
    test_support::CapturedOutput captured(root_ / "stderr.txt");
    const int answer = c.call();
    const std::string output = captured.Finish();
    EXPECT_EQ(answer, c.answer);
    const std::string expected = "quorvault-login: " + c.line;
    EXPECT_EQ(output.substr(0, expected.size()), expected) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
  }

  ::unsetenv("QRV_DEBUG_OUTPUT");
  test_support::CapturedOutput captured(root_ / "stderr.txt");
  EXPECT_EQ(init_(nullptr), 0);
  EXPECT_EQ(autoLogin_(CollectError, &errors), 0);
  EXPECT_EQ(captured.Finish(), "");
}

// Catches the old waits of ten seconds per registry operation, four of them in one export; the
// hive's own bound is a quarter second, waited once.
constexpr auto kBusyBound = std::chrono::seconds(1);

TEST_F(HostProgram, AUserHiveHeldByAnotherProcessIsReportedAsSuchNotAsNoToken) {
  InstallSdk(ViewerFolder());
  HostRecord host = Host();
  ASSERT_EQ(init_(&host), 1);
  // Another process made the user's hive and holds it locked.
  const fs::path hive = root_ / "registry" / "user.db";
  // Creates the file empty, so that there is something to lock before the plug-in first uses the
  // user's hive.
  std::ofstream(hive).flush();
  test_support::LockHeldElsewhere lock(hive);
  ASSERT_TRUE(lock.Held());

  Errors errors;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(autoLogin_(CollectError, &errors), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kBusyBound);
  // A busy hive is reported with its error code in the text, so a host can tell it from a user who
  // has no token.
  EXPECT_EQ(errors.texts, std::vector<std::string>{"read registry err code: 170"});

  lock.Release();
  errors.texts.clear();
  // The same call after the release gives the usual answer, so the busy state was not remembered.
  EXPECT_EQ(autoLogin_(CollectError, &errors), 0);
  EXPECT_EQ(errors.texts, std::vector<std::string>{"token is null"});
}

TEST_F(HostProgram, AMachineHiveHeldByAnotherProcessFailsTheInitialisationBriefly) {
  InstallSdk(ViewerFolder());
  HostRecord host = Host();
  // SetUp has already created this file by writing the installation folders. The lock is taken
  // before init_, since initialisation is what reads the machine hive.
  test_support::LockHeldElsewhere lock(root_ / "registry" / "machine.db");
  ASSERT_TRUE(lock.Held());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(init_(&host), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kBusyBound);
  lock.Release();
  EXPECT_EQ(init_(&host), 1);
}

TEST_F(HostProgram, AnInstallationFolderRelativeToTheWorkingDirectoryLoadsNothing) {
  InstallSdk(ViewerFolder());
  // Leaves just the last part of the path, lectern, in place of the absolute folder.
  SetMachineText(kViewerKey, L"InstallPath", ViewerFolder().filename().wstring());
  const fs::path previous = fs::current_path();
  fs::current_path(root_);  // where the relative folder would find the SDK
  HostRecord host = Host();
  EXPECT_EQ(init_(&host), 0);
  // The working directory belongs to the whole process, so it is put back for whatever runs next.
  fs::current_path(previous);
}

// The host below is a process of its own: this one has the plug-in loaded already.
TEST_F(HostProgram, ALibraryLoadedByARelativePathFindsItsSettingsAfterTheHostMoves) {
  InstallSdk(ViewerFolder());
  const fs::path library = std::getenv("QRV_PLUGIN_PATH");
  // The shell first changes into the library's folder, so that the helper can be given the path as
  // ./name. The single quotes keep paths with spaces in one piece.
  const std::string command = "cd '" + library.parent_path().string() + "' && '" + std::getenv("QRV_INIT_HOST") +
                              "' './" + library.filename().string() + "' /";
  const int status = std::system(command.c_str());
  // The exit status has a meaning only if the process ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "0: the settings beside the library were not found";
}

// The machine hive as a package installs it, the file alone, read by a user who may write
// neither it nor its folder.
TEST_F(HostProgram, AMachineHiveTheUserCannotWriteStillNamesTheInstallationFolder) {
  InstallSdk(ViewerFolder());
  // Holds a copy of machine.db and nothing else, so no companion file from the first registry
  // folder can help the reader.
  const fs::path shared = root_ / "shared-registry";
  fs::create_directory(shared);
  fs::copy_file(root_ / "registry" / "machine.db", shared / "machine.db");
  using fs::perms;
  constexpr perms kForAll = perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                            perms::others_exec;
  // mkdtemp makes the root accessible to its owner alone. Without opening it as well, another user
  // could not reach the folders below it, whatever their own permissions are.
  for (const fs::path& folder : {root_, shared, ViewerFolder()}) fs::permissions(folder, kForAll);
  fs::permissions(shared / "machine.db", perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
  ::setenv("QRV_REGISTRY_DIR", shared.c_str(), 1);

  const std::string program = std::getenv("QRV_INIT_HOST");
  const std::string plugin = std::getenv("QRV_PLUGIN_PATH");
  const int answer = test_support::RunWithoutWriteAccess(shared, [&] {
    // execv needs the list to end with a null pointer.
    const char* arguments[] = {program.c_str(), plugin.c_str(), nullptr};
    ::execv(program.c_str(), const_cast<char* const*>(arguments));
    // Reached only if execv fails; 127 differs from both answers of the initialisation, 0 and 1.
    return 127;
  });
  ::setenv("QRV_REGISTRY_DIR", (root_ / "registry").c_str(), 1);
  EXPECT_EQ(answer, 1) << "0: the SDK was not found";
}

}  // namespace

namespace {

// What a host that loads the plug-in gets in its address space: no toolkit and no browser, so a
// GTK 4 or Qt host is not broken by a second toolkit, and a host that only signs in
// automatically loads little: neither the Secret Service's libraries, which only its opt-in key
// source loads, nor GIO, which only opening a link loads, nor GLib, which a dialog's wait takes
// from a host that has it.
TEST_F(HostProgram, LoadingThePluginBringsNoToolkitOrBrowserIntoTheHost) {
  std::ifstream maps("/proc/self/maps");
  std::vector<std::string> unwanted;
  for (std::string line; std::getline(maps, line);) {
    for (const char* library : {"libgtk", "libgdk-", "libwebkit", "libjavascriptcore", "libcairo", "libpango",
                                "libX11", "libxcb", "libsoup", "libQt", "libsecret", "libgio", "libgobject",
                                "libglib-2.0", "libgcrypt"}) {
      if (line.find(library) != std::string::npos) unwanted.push_back(line.substr(line.rfind(' ') + 1));
    }
  }
  EXPECT_TRUE(unwanted.empty()) << unwanted.front();
}

// What a host without GLib sees of an asynchronous dialog, all on its own thread.
struct DialogSeen {
  std::thread::id thread = std::this_thread::get_id();
  std::vector<std::wstring> emails;
  std::vector<int> ended;
};

void SeeResult(SessionLayout* session, const char*, void* userData) {
  auto* seen = static_cast<DialogSeen*>(userData);
  EXPECT_EQ(std::this_thread::get_id(), seen->thread);
  EXPECT_TRUE(seen->ended.empty()) << "a result after the end";
  if (session != nullptr) seen->emails.push_back(session->email);
}

void SeeEnd(int shown, void* userData) {
  auto* seen = static_cast<DialogSeen*>(userData);
  EXPECT_EQ(std::this_thread::get_id(), seen->thread);
  seen->ended.push_back(shown);
}

bool GlibIsLoaded() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find("libglib-2.0") != std::string::npos) return true;
  }
  return false;
}

// A host with a loop of its own drives dialogs to their end by polling the plug-in's descriptor
// and calling the dispatch: one whose page signs in, and one the host closes.
TEST_F(HostProgram, AHostWithoutGlibDrivesADialogToItsEndThroughTheDescriptorAndTheDispatch) {
  int (*open)(const char*, int, Callback, OpenUrl, void (*)(int, void*), void*) = nullptr;
  int (*close)(int) = nullptr;
  int (*descriptor)() = nullptr;
  int (*dispatch)() = nullptr;
  Resolve(open, "QRV_OpenLoginDialog");
  Resolve(close, "QRV_CloseLoginDialog");
  Resolve(descriptor, "QRV_LoginDialogDescriptor");
  Resolve(dispatch, "QRV_DispatchLoginDialog");
  InstallSdk(ViewerFolder());
  HostRecord host = Host();
  ASSERT_EQ(init_(&host), 1);
  ::setenv("DISPLAY", ":fake", 0);  // the fake programs open no display
  struct Case {
    const char* program;
    bool hostCloses;
    std::vector<std::wstring> emails;
  };
  for (const Case& c : {Case{"signs_in.sh", false, {L"eve@example.test"}}, Case{"silent.sh", true, {}}}) {
    SCOPED_TRACE(c.program);
    ::setenv("QRV_SIGN_IN_WINDOW", (std::string(QRV_FAKE_WINDOW_PROGRAMS) + "/" + c.program).c_str(), 1);
    DialogSeen seen;
    const int dialog = open("", 0, SeeResult, nullptr, SeeEnd, &seen);
    ASSERT_GT(dialog, 0);
    EXPECT_EQ(open("", 0, SeeResult, nullptr, SeeEnd, &seen), 0) << "one dialog at a time";
    const int fd = descriptor();
    ASSERT_GE(fd, 0);
    if (c.hostCloses) {
      EXPECT_EQ(close(dialog), 1);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen.ended.empty() && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, 1000) == 1) dispatch();
    }
    EXPECT_EQ(seen.ended, std::vector<int>{1});
    EXPECT_EQ(seen.emails, c.emails);
    EXPECT_EQ(descriptor(), -1);
    EXPECT_EQ(dispatch(), 0);
    EXPECT_EQ(close(dialog), 0) << "the dialog has ended";
  }
  ::unsetenv("QRV_SIGN_IN_WINDOW");
  EXPECT_FALSE(GlibIsLoaded());
}

}  // namespace
