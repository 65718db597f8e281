// The tests' main: before GoogleTest starts, it takes the environment that the build wrote
// beside the test binary (NAME=value lines in "<binary>.env"), so every way of running a test
// binary, through ctest or by hand, sees the same world.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

int main(int argc, char** argv) {
  std::ifstream env{std::string(argv[0]) + ".env"};
  for (std::string line; std::getline(env, line);) {
    const auto equals = line.find('=');
    if (equals != std::string::npos && equals > 0) {
      ::setenv(line.substr(0, equals).c_str(), line.substr(equals + 1).c_str(), 0);
    }
  }
  // A test process that has GIO makes GLib's proxy resolver before any case: the plug-in's first
  // start would have it made on a thread of its own, reading the environment while the cases go
  // on to change it, which no thread may do at once.
  if (void* gio = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_NOLOAD)) {
    if (auto make = reinterpret_cast<void* (*)()>(::dlsym(gio, "g_proxy_resolver_get_default"))) make();
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
