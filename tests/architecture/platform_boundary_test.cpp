// The platform boundary: a product file includes no toolkit, browser, drawing, network, database,
// cipher or POSIX header, neither itself nor through a platform/ header that includes one.
#include "tests/architecture/source_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace source_tree;

// The headers only platform/ may include, with the module that wraps each. A rule ending in "/"
// names a folder; any other is the start of a header's name (cairo.h, cairo-xlib.h).
struct Rule {
  std::string_view header;
  std::string_view owner;
};
constexpr Rule kRules[] = {
    {"gtk/", "platform/window"},       {"gdk/", "platform/window"},
    {"gdk-pixbuf/", "platform/picture"}, {"cairo", "platform/picture"},
    {"X11/", "platform/window"},       {"webkit2/", "platform/browser"},
    {"webkit/", "platform/browser"},   {"JavaScriptCore/", "platform/browser"},
    {"glib", "platform/ipc"},          {"gio/", "platform/gio"},
    {"curl/", "platform/http"},        {"sqlite3", "platform/registry"},
    {"openssl/", "platform/crypto"},   {"nettle/", "platform/crypto"},
    {"unistd.h", "platform"},          {"sys/", "platform"},
    {"fcntl.h", "platform"},
    {"dlfcn.h", "platform/library"},   {"pthread.h", "platform/threads"},
    {"poll.h", "platform/ipc"},        {"netinet/", "platform"},
    {"arpa/", "platform"},             {"netdb.h", "platform"},
    {"spawn.h", "platform/ipc"},       {"signal.h", "platform/ipc"},
    {"dirent.h", "platform/files"},    {"semaphore.h", "platform/threads"},
    {"sched.h", "platform/threads"},   {"pwd.h", "platform/files"},
    {"linux/", "platform"},            {"termios.h", "platform"},
    {"libsecret/", "platform/secrets"},
};

// The toolkit adapters are the host's code, compiled by the host with its own toolkit; the
// library never includes them.
const std::set<std::string> kHostCompiledHeaders = {
    "include/quorvault/login_plugin_gtk.h",
    "include/quorvault/login_plugin_qt.h",
};

const Rule* ForbiddingRule(std::string_view include) {
  for (const Rule& rule : kRules) {
    if (include.starts_with(rule.header)) return &rule;
  }
  return nullptr;
}

struct Breach {
  std::string where;    // file:line
  std::string include;  // what the line names, spelt as written
  std::string reached;  // the forbidden header: the include itself or one a platform header pulls in
  std::string owner;
};

class BoundaryScan {
 public:
  explicit BoundaryScan(fs::path source) : source_(std::move(source)) {}

  std::vector<Breach> Run() {
    std::vector<Breach> breaches;
    ForEachProductFile(source_, [&](const std::string& folder, const fs::path& file) {
      folders.insert(folder);
      Check(file, breaches);
    });
    return breaches;
  }

  std::set<std::string> folders;  // the product folders read

 private:
  void Check(const fs::path& file, std::vector<Breach>& breaches) {
    if (kHostCompiledHeaders.contains(fs::relative(file, source_).string())) return;
    std::ifstream text(file);
    const std::string where = fs::relative(file, source_).string() + ":";
    for (const Include& include : IncludesOf(text)) {
      std::optional<std::string> reached;
      if (ForbiddingRule(include.name) != nullptr) {
        reached = include.name;
      } else if (include.quoted && include.name.starts_with("platform/")) {
        reached = ReachedThrough(include.name);
      }
      if (reached) {
        const std::string spelt = include.quoted ? '"' + include.name + '"' : '<' + include.name + '>';
        breaches.push_back({where + std::to_string(include.line), spelt, *reached,
                            std::string(ForbiddingRule(*reached)->owner)});
      }
    }
  }

  // The forbidden header that a platform/ header includes, itself or through the project
  // headers it includes in turn; such a header is for the other platform modules only.
  std::optional<std::string> ReachedThrough(const std::string& header) {
    if (const auto known = reached_.find(header); known != reached_.end()) return known->second;
    reached_[header] = std::nullopt;  // an include cycle ends here
    std::ifstream text(source_ / header);
    std::optional<std::string> reached;
    for (const Include& include : IncludesOf(text)) {
      if (ForbiddingRule(include.name) != nullptr) {
        reached = include.name;
      } else if (include.quoted && fs::exists(source_ / include.name)) {
        reached = ReachedThrough(include.name);
      }
      if (reached) break;
    }
    return reached_[header] = reached;
  }

  fs::path source_;
  std::map<std::string, std::optional<std::string>> reached_;
};

TEST(PlatformBoundary, RulesMatchHeaderFamiliesAndNothingElse) {
  const struct {
    const char* include;
    const char* owner;  // null: allowed
  } cases[] = {
      {"gtk/gtk.h", "platform/window"},
      {"gdk/gdkx.h", "platform/window"},
      {"gdk-pixbuf/gdk-pixbuf.h", "platform/picture"},
      {"cairo.h", "platform/picture"},
      {"cairo-xlib.h", "platform/picture"},
      {"webkit2/webkit2.h", "platform/browser"},
      {"X11/Xlib.h", "platform/window"},
      {"curl/curl.h", "platform/http"},
      {"sqlite3.h", "platform/registry"},
      {"openssl/evp.h", "platform/crypto"},
      {"nettle/aes.h", "platform/crypto"},
      {"sys/socket.h", "platform"},
      {"unistd.h", "platform"},
      {"netinet/in.h", "platform"},
      {"glib-unix.h", "platform/ipc"},
      {"libsecret/secret.h", "platform/secrets"},
      {"gtest/gtest.h", nullptr},
      {"system_error", nullptr},
      {"csignal", nullptr},
      {"platform/window/window.h", nullptr},
      {"json/json.h", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.include);
    const Rule* rule = ForbiddingRule(c.include);
    ASSERT_EQ(rule != nullptr, c.owner != nullptr);
    if (rule != nullptr) {
      EXPECT_EQ(rule->owner, c.owner);
    }
  }
  std::istringstream text(
      "#include <a.h>\n  #  include \"b/c.h\"  // why\nint include;\n#include<d>\n#include <broken\n");
  const std::vector<Include> includes = IncludesOf(text);
  ASSERT_EQ(includes.size(), 3u);
  EXPECT_EQ(includes[1].line, 2);
  EXPECT_EQ(includes[1].name, "b/c.h");
  EXPECT_TRUE(includes[1].quoted);
  EXPECT_EQ(includes[2].name, "d");
}

TEST(PlatformBoundary, NoProductFileIncludesASystemHeader) {
  const char* source = std::getenv("QRV_SOURCE_DIR");
  ASSERT_NE(source, nullptr) << "the build passes the source folder in QRV_SOURCE_DIR";
  BoundaryScan scan(source);
  const std::vector<Breach> breaches = scan.Run();
  // A scan that read nothing would pass whatever the tree holds.
  for (const char* folder : {"common", "plugin", "service", "credentials", "ui", "resources"}) {
    EXPECT_EQ(scan.folders.count(folder), 1u) << folder << " was not read";
  }
  for (const Breach& breach : breaches) {
    ADD_FAILURE() << breach.where << ": includes " << breach.include
                  << (breach.include == '<' + breach.reached + '>' ? "" : ", which reaches <" + breach.reached + ">")
                  << "; only " << breach.owner << " may: put the call behind a platform/ primitive";
  }
}

}  // namespace
