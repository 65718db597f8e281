// The tests' main: before GoogleTest starts, it takes the environment that the build wrote
// beside the test binary (NAME=value lines in "<binary>.env"), so every way of running a test
// binary, through ctest or by hand, sees the same world.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

// The desktop libraries keep allocations for the life of the process; leaks in the project's own
// code still fail a sanitizer run.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\nleak:libgtk-3.so\n"
         "leak:libgdk-3.so\nleak:libdbus-1.so\nleak:libfontconfig.so\nleak:libwebkit2gtk-4.1.so\n"
         "leak:libjavascriptcoregtk-4.1.so\nleak:libatk-bridge-2.0.so\nleak:libatspi.so\n";
}

int main(int argc, char** argv) {
  std::ifstream env{std::string(argv[0]) + ".env"};
  for (std::string line; std::getline(env, line);) {
    const auto equals = line.find('=');
    if (equals != std::string::npos && equals > 0) {
      ::setenv(line.substr(0, equals).c_str(), line.substr(equals + 1).c_str(), 0);
    }
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
