#include "platform/browser/external_bridge.h"

#include <optional>
#include <random>
#include <string_view>

#include "platform/json/json_reader.h"
#include "platform/window/gtk_text.h"

namespace platform::browser {

std::string MakeBridgeMarker() {
  std::random_device random;
  std::uniform_int_distribution<int> digit(0, 15);
  std::string marker = "qrv-bridge-";
  // 32 hex digits of four bits each make 128 random bits, and none needs escaping inside the
  // script's quotes.
  for (int i = 0; i < 32; ++i) marker += "0123456789abcdef"[digit(random)];
  return marker + ":";
}

std::string BridgeScript(const std::string& marker) {
  // The page's own prompt and JSON.stringify are taken before any page script runs, so a page
  // that replaces them later neither sees the marker nor breaks the call.
  return "(function () {\n"
         "  var marker = '" + marker + "';\n"
         "  var ask = window.prompt.bind(window);\n"
         "  var encode = JSON.stringify.bind(JSON);\n"
         "  var external = {\n"
         "    DispatchFun: function (a, b, c) {\n"
         "      var answer = ask(marker + encode([String(a), String(b), String(c)]));\n"
         "      return answer === null ? '' : answer;\n"
         "    }\n"
         "  };\n"
         "  try {\n"
         "    Object.defineProperty(window, 'external',\n"
         "        {value: external, writable: false, configurable: false});\n"
         "  } catch (e) {\n"
         "    window.external.DispatchFun = external.DispatchFun;\n"
         "  }\n"
         "})();\n";
}

BridgeCall ParseBridgeCall(const std::string& promptMessage, const std::string& marker) {
  BridgeCall call;
  if (promptMessage.compare(0, marker.size(), marker) != 0) return call;
  call.kind = BridgeCallKind::kMalformed;
  const std::optional<Json::Value> parsed =
      json::Parse(std::string_view(promptMessage).substr(marker.size()), json::AfterValue::kIgnored);
  if (!parsed || !parsed->isArray() || parsed->size() != 3) return call;
  const Json::Value& root = *parsed;
  for (Json::ArrayIndex i = 0; i < 3; ++i) {
    if (!root[i].isString()) return call;
    call.args[i] = root[i].asString();
  }
  call.kind = BridgeCallKind::kCall;
  return call;
}

}  // namespace platform::browser
