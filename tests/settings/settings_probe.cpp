// Reads the plug-in's settings as the library does, with this program's folder standing for the
// library's, and prints the configServer it found or why it found none.
#include <iostream>

#include "common/plugin_exception.h"
#include "common/text.h"
#include "settings/settings.h"

int main() {
  try {
    std::cout << WideToUtf8(PluginSettings().configServer) << "\n";
    return 0;
  } catch (const PluginException& e) {
    std::cout << e.what() << "\n";
    return 1;
  }
}
