// The build holds the boundaries too, not only the include scans: a system library's include
// folder reaches the compiler of the one platform module that wraps it and of no product folder
// above platform/; a product folder finds the headers of only the folders the layers' table lets
// it use; the hosts' header reaches only the folders that hand a host its records. Each compile
// of the build (compile_commands.json) is tried with its own include flags on a file that asks
// whether a header can be found.
#include "tests/architecture/source_tree.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Headers that sit in a library's own include folder (not in /usr/include itself, which every
// compile reaches and only the include scan can guard), with the module that wraps the library.
struct Probe {
  const char* header;
  const char* owner;
};
constexpr Probe kProbes[] = {
    {"glib.h", "platform/ipc"},          {"gio/gio.h", "platform/shell"},
    {"libsecret/secret.h", "platform/secrets"}, {"gtk/gtk.h", "platform/window"},
    {"webkit2/webkit2.h", "platform/browser"}, {"gdk-pixbuf/gdk-pixbuf.h", "platform/picture"},
    {"cairo.h", "platform/picture"},
};
// The hosts' header reaches only the product folders that hand a host its records.
const std::set<std::string> kHostHeaderFolders = {"service_sdk", "service", "plugin"};

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The compiler and the flags that decide where includes are found, from one compile command.
std::string IncludeFlagsOf(const std::string& command) {
  std::istringstream words(command);
  std::string compiler, word, flags;
  words >> compiler;
  flags = compiler;
  while (words >> word) {
    if (word == "-isystem" || word == "-iquote" || word == "-idirafter") {
      std::string folder;
      words >> folder;
      flags += " " + word + " " + folder;
    } else if (word.starts_with("-I") || word.starts_with("-isystem") || word == "-nostdinc" ||
               word.starts_with("--sysroot")) {
      flags += " " + word;
    }
  }
  return flags;
}

// Whether a compile with these flags finds the header: `spelling` is <name> or "name". Only the
// file is looked for, not what it includes in turn.
bool Reaches(const std::string& includeFlags, const std::string& spelling) {
  const fs::path probe = fs::temp_directory_path() / ("qrv-include-probe-" + std::to_string(::getpid()) + ".cpp");
  std::ofstream(probe) << "#if !__has_include(" << spelling << ")\n#error not found\n#endif\n";
  const std::string command = includeFlags + " -E -o /dev/null " + probe.string() + " >/dev/null 2>&1";
  const bool found = std::system(command.c_str()) == 0;
  fs::remove(probe);
  return found;
}

std::string SystemHeader(const char* name) { return std::string("<") + name + ">"; }

// Each distinct set of include flags of a folder's compiles, by the folder it builds
// ("credentials", "platform/secrets").
std::map<std::string, std::set<std::string>> FlagsByFolder() {
  const fs::path source = Env("QRV_SOURCE_DIR");
  const fs::path binary = Env("QRV_BINARY_DIR");
  std::ifstream file(binary / "compile_commands.json");
  Json::Value commands;
  file >> commands;
  std::map<std::string, std::set<std::string>> flags;
  for (const Json::Value& entry : commands) {
    const fs::path path = entry["file"].asString();
    const std::string inBinary = fs::relative(path, binary).generic_string();
    if (!inBinary.starts_with("..")) continue;  // generated: held by its target's other files
    const fs::path relative = fs::relative(path, source);
    auto part = relative.begin();
    std::string folder = part->string();
    if (folder == "platform") folder += "/" + (++part)->string();
    flags[folder].insert(IncludeFlagsOf(entry["command"].asString()));
  }
  return flags;
}

TEST(IncludeReach, OnlyTheWrappingModuleCompilesWithALibrarysIncludeFolder) {
  const auto flagsByFolder = FlagsByFolder();
  ASSERT_TRUE(flagsByFolder.contains("credentials")) << "no compile_commands.json in the build";
  for (const Probe& probe : kProbes) {
    SCOPED_TRACE(probe.header);
    // The probe means something only where the header is found at all: in the module's own
    // compiles (a folder may build other targets too, without the library).
    ASSERT_TRUE(flagsByFolder.contains(probe.owner));
    const auto& ownerFlags = flagsByFolder.at(probe.owner);
    EXPECT_TRUE(std::any_of(ownerFlags.begin(), ownerFlags.end(),
                            [&](const std::string& flags) { return Reaches(flags, SystemHeader(probe.header)); }))
        << probe.owner << " cannot include it";
    for (const auto& [folder, flagSets] : flagsByFolder) {
      if (source_tree::kOutsideTheProduct.contains(folder.substr(0, folder.find('/')))) continue;
      for (const std::string& flags : flagSets) {
        EXPECT_FALSE(Reaches(flags, SystemHeader(probe.header))) << folder << " can include it: " << flags;
      }
    }
  }
}

TEST(IncludeReach, OnlyTheFoldersThatSpeakToAHostCompileWithItsHeader) {
  const auto flagsByFolder = FlagsByFolder();
  for (const auto& [folder, flagSets] : flagsByFolder) {
    if (source_tree::kOutsideTheProduct.contains(folder.substr(0, folder.find('/')))) continue;
    const bool allowed = kHostHeaderFolders.contains(folder);
    const bool reaches = std::any_of(flagSets.begin(), flagSets.end(), [](const std::string& flags) {
      return Reaches(flags, "<quorvault/login_plugin.h>");
    });
    EXPECT_EQ(reaches, allowed) << folder;
  }
}

// The layers' table held by the build: a product folder's compiles find the headers of another
// product folder only when the table lets it use that folder.
TEST(IncludeReach, AFolderCompilesWithTheHeadersOfOnlyTheFoldersItMayUse) {
  const fs::path source = Env("QRV_SOURCE_DIR");
  const auto flagsByFolder = FlagsByFolder();
  for (const auto& [used, usedBy] : source_tree::kLayers) {
    // Any header of the used folder stands for all of them.
    std::string header;
    for (const auto& file : fs::directory_iterator(source / used)) {
      if (file.path().extension() == ".h") header = used + "/" + file.path().filename().string();
    }
    if (header.empty()) continue;
    for (const auto& [folder, flagSets] : flagsByFolder) {
      const auto layer = source_tree::kLayers.find(folder);
      if (folder == used || layer == source_tree::kLayers.end() || layer->second.contains(used)) continue;
      for (const std::string& flags : flagSets) {
        EXPECT_FALSE(Reaches(flags, "\"" + header + "\"")) << folder << " can include " << header;
      }
    }
  }
}

}  // namespace
