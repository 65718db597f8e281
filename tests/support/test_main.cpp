// The tests' main: before GoogleTest starts, it takes the environment that the build wrote
// beside the test binary (NAME=value lines in "<binary>.env"), so every way of running a test
// binary, through ctest or by hand, sees the same world.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "tests/support/desktop_leak_suppressions.h"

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
