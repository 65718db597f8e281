#include <gtest/gtest.h>

#include <string>

#include "service_sdk/sdk_loader.h"
#include "tests/plugin/plugin_world.h"

namespace {

using plugin_test::kEditorKey;
using plugin_test::kUninstallKey;
using plugin_test::kViewerKey;
using plugin_test::SetRegistryText;
using platform::registry::Root;

struct Value {
  const wchar_t* key;
  const wchar_t* name;
  std::wstring text;
  platform::registry::ValueType type = platform::registry::kRegSz;
};

TEST(FindInstallFolder, ReadsTheKindsOwnKeysAndDropsOneTrailingSeparator) {
  struct Case {
    const char* name;
    std::vector<Value> values;
    InstallKind kind;
    std::wstring folder;
  };
  const std::wstring tooLong(1025, L'x');
  const Case cases[] = {
      {"editor", {{kEditorKey, L"InstallPath", L"/opt/scrivane"}}, InstallKind::Editor, L"/opt/scrivane"},
      {"editor never falls back to the uninstall key",
       {{kUninstallKey, L"InstallLocation", L"/opt/other"}}, InstallKind::Editor, L""},
      {"viewer", {{kViewerKey, L"InstallPath", L"/opt/lectern"}}, InstallKind::Viewer, L"/opt/lectern"},
      {"viewer falls back to the uninstall key",
       {{kUninstallKey, L"InstallLocation", L"\\opt\\Lectern\\"}}, InstallKind::Viewer, L"\\opt\\Lectern"},
      {"viewer falls back when its value is empty",
       {{kViewerKey, L"InstallPath", L""}, {kUninstallKey, L"InstallLocation", L"/u"}},
       InstallKind::Viewer, L"/u"},
      {"viewer falls back when its value is no text",
       {{kViewerKey, L"InstallPath", L"/v", platform::registry::kRegDword},
        {kUninstallKey, L"InstallLocation", L"/u"}},
       InstallKind::Viewer, L"/u"},
      {"one backslash dropped", {{kEditorKey, L"InstallPath", L"\\opt\\App\\\\"}}, InstallKind::Editor, L"\\opt\\App\\"},
      {"one slash dropped", {{kEditorKey, L"InstallPath", L"/opt/app//"}}, InstallKind::Editor, L"/opt/app/"},
      {"a lone separator becomes empty", {{kEditorKey, L"InstallPath", L"/"}}, InstallKind::Editor, L""},
      {"longer than 1024 characters reads as missing",
       {{kEditorKey, L"InstallPath", tooLong}}, InstallKind::Editor, L""},
      {"nothing recorded", {}, InstallKind::Viewer, L""},
      // A relative folder would load the SDK from the host's working directory.
      {"a relative folder counts as missing", {{kEditorKey, L"InstallPath", L"scrivane"}}, InstallKind::Editor, L""},
      {"a drive letter is relative here", {{kEditorKey, L"InstallPath", L"C:\\Scrivane"}}, InstallKind::Editor, L""},
      {"viewer falls back when its folder is relative",
       {{kViewerKey, L"InstallPath", L"./lectern"}, {kUninstallKey, L"InstallLocation", L"/u"}},
       InstallKind::Viewer, L"/u"},
      {"a relative uninstall folder counts as missing",
       {{kUninstallKey, L"InstallLocation", L"lectern/"}}, InstallKind::Viewer, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plugin_test::PluginWorld world;
    // The world names its own folder for the viewer; each case starts from its own values.
    platform::registry::DeleteKeyTree(Root::LocalMachine, kViewerKey);
    for (const auto& v : c.values) {
      if (v.type == platform::registry::kRegDword) {
        auto key = platform::registry::CreateKey(Root::LocalMachine, v.key,
                                                 platform::registry::kKeyWrite);
        const std::uint8_t four[4] = {1, 0, 0, 0};
        ASSERT_EQ(platform::registry::SetValue(key.key, v.name, v.type, four), 0);
      } else {
        SetRegistryText(Root::LocalMachine, v.key, v.name, v.text);
      }
    }
    EXPECT_EQ(FindInstallFolder(c.kind), c.folder);
  }
}

}  // namespace
