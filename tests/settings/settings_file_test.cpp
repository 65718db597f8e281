/*
 * Checks which settings file is read by running a separate probe program inside a throwaway folder
 * tree. SetUp builds the tree and links the probe into its lib folder, the tests write documents
 * that differ in configServer, and Probe returns what the program printed: that server or the
 * failure text. A separate process gives each case its own environment and its own program folder,
 * leaving those of the test program alone.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

// A settings document whose configServer says which copy was read.
std::string Document(const std::string& server) {
  return R"({"configServer": ")" + server + R"(", "webServiceServer": "https://cws.example.test",
             "authServer": "https://cas.example.test",
             "credentialKey": "5d085492928903d271d1172f8469ccea", "credentialIv": "8203716459027413"})";
}

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* probe = std::getenv("QRV_SETTINGS_PROBE");
    ASSERT_NE(probe, nullptr) << "QRV_SETTINGS_PROBE must name the settings probe";
    std::random_device random;
    do {
      // create_directory answers false for a folder that already exists, so a taken name leads to
      // another draw and two runs never share a tree.
      world_ = fs::temp_directory_path() / ("qrv-settings-" + std::to_string(random()));
    } while (!fs::create_directory(world_));
    // The probe's folder stands for the library's: a link keeps the name it is run by there.
    fs::create_directory(world_ / "lib");
    // QRV_SETTINGS_PROBE has to be an absolute path: a relative link target would be resolved
    // against lib, not the current folder.
    fs::create_symlink(probe, world_ / "lib" / "probe");
    fs::create_directories(world_ / "etc" / "quorvault");
  }
  // remove_all does not follow links, so the real probe survives.
  void TearDown() override { fs::remove_all(world_); }

  // The temporary stream is closed at the end of the statement, so the content is on file before a
  // probe starts.
  void Write(const fs::path& file, const std::string& content) const { std::ofstream(file) << content; }
  fs::path Named() const { return world_ / "named.json"; }
  fs::path Beside() const { return world_ / "lib" / "quorvault-login.json"; }
  fs::path System() const { return world_ / "etc" / "quorvault" / "quorvault-login.json"; }

  // The probe's one line, run with QRV_SETTINGS as given (unset when absent) and the world's
  // etc/ in place of /etc.
  std::string Probe(const std::optional<std::string>& named) const {
    // "-u" drops a QRV_SETTINGS inherited from the caller's shell, which would otherwise decide
    // the cases meant to run without it. The paths stand in single quotes and so must not contain
    // one.
    std::string command = "env -u QRV_SETTINGS QRV_SYSCONFDIR='" + (world_ / "etc").string() + "'";
    // An empty string still sets the variable, which keeps the cases "empty" and "unset" apart.
    if (named) command += " QRV_SETTINGS='" + *named + "'";
    command += " '" + (world_ / "lib" / "probe").string() + "'";
    std::string line;
    // Only standard output is collected and the exit status is ignored; a failure is recognised by
    // its text. If popen fails, the result is empty and matches no expected value.
    if (FILE* out = ::popen(command.c_str(), "r")) {
      char buffer[512];
      while (std::fgets(buffer, sizeof buffer, out) != nullptr) line += buffer;
      ::pclose(out);
    }
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
  }

  fs::path world_;
};

TEST_F(SettingsFileTest, TheNamedFileThenTheOneBesideTheLibraryThenTheSystemOne) {
  struct Case {
    const char* name;
    bool named, beside, system;
    std::optional<std::string> qrvSettings;  // nullopt: unset
    std::string read;                        // the configServer read, or the start of the failure
  };
  const std::string named = Named().string();
  const Case cases[] = {
      {"QRV_SETTINGS wins over both", true, true, true, named, "https://named.example.test"},
      {"beside the library wins over the system's", false, true, true, std::nullopt, "https://beside.example.test"},
      {"an empty QRV_SETTINGS counts as unset", false, true, true, "", "https://beside.example.test"},
      {"the system's when none lies beside", false, false, true, std::nullopt, "https://system.example.test"},
      {"none at all names the system's", false, false, false, std::nullopt,
       "settings: cannot read " + System().string()},
      {"a named file that is missing is not passed over", false, true, true, named,
       "settings: cannot read " + named},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the preceding case wrote; removing a file that is not there is no error.
    for (const fs::path& file : {Named(), Beside(), System()}) fs::remove(file);
    if (c.named) Write(Named(), Document("https://named.example.test"));
    if (c.beside) Write(Beside(), Document("https://beside.example.test"));
    if (c.system) Write(System(), Document("https://system.example.test"));
    EXPECT_EQ(Probe(c.qrvSettings), c.read);
  }
}

TEST_F(SettingsFileTest, AMalformedFileBesideTheLibraryIsNotPassedOverForTheSystemOne) {
  // This document also lacks the other members, yet the complaint must be about configServer,
  // whose URL is http.
  Write(Beside(), R"({"configServer": "http://plain.example.test"})");
  Write(System(), Document("https://system.example.test"));
  const std::string read = Probe(std::nullopt);
  EXPECT_EQ(read.rfind("settings: configServer must be an https:// base URL", 0), 0u) << read;
  // The message must also name the file at fault, which shows that it was the one beside the
  // library.
  EXPECT_NE(read.find(Beside().string()), std::string::npos) << read;
}

}  // namespace
