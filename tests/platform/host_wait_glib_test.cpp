// The wait on the host's thread in a process with GLib, as a GTK or Qt host is: the host's own
// sources on its default context keep running while the wait lasts.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/ipc/host_wait.h"

namespace {

struct HostSource {
  int writeFd = -1;
  bool ran = false;
};

// The host's work: it runs only if the wait turns the host's loop, and it ends the wait.
gboolean WriteOneByte(gpointer data) {
  auto* source = static_cast<HostSource*>(data);
  source->ran = true;
  EXPECT_EQ(::write(source->writeFd, "x", 1), 1);
  return G_SOURCE_REMOVE;
}

TEST(HostWaitWithGlib, TurnsTheHostsLoopUntilADescriptorIsReadable) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  HostSource source{fds[1]};
  g_idle_add(WriteOneByte, &source);
  EXPECT_TRUE(platform::ipc::WaitReadable({fds[0]}, 10000));
  EXPECT_TRUE(source.ran);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(HostWaitWithGlib, EndsAtItsTimeWhenNothingIsReadable) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_FALSE(platform::ipc::WaitReadable({fds[0]}, 10));
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
