// The wait on the host's thread in a process without GLib, as a host with no GLib loop is: it
// answers from the descriptors alone and brings no GLib in.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/ipc/host_wait.h"

namespace {

bool GlibIsLoaded() { return ::dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_NOLOAD) != nullptr; }

TEST(HostWaitWithoutGlib, AnswersFromTheDescriptorsAndLoadsNoGlib) {
  ASSERT_FALSE(GlibIsLoaded()) << "the test program itself has GLib";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_FALSE(platform::ipc::WaitReadable({fds[0]}, 10)) << "nothing written yet";
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  EXPECT_TRUE(platform::ipc::WaitReadable({fds[0]}, 10000));
  ::close(fds[1]);
  char byte = 0;
  ASSERT_EQ(::read(fds[0], &byte, 1), 1);
  EXPECT_TRUE(platform::ipc::WaitReadable({fds[0]}, 10000)) << "a closed peer counts as readable";
  ::close(fds[0]);
  EXPECT_FALSE(GlibIsLoaded());
}

}  // namespace
