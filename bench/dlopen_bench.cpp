// Loading the plug-in against loading libcurl, each into a fresh process (a library once loaded
// stays loaded, so a second dlopen in one process measures nothing): dlopen with RTLD_NOW, then
// dlclose, timed inside a small C helper, and the shared objects each load brings in.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_stats.h"

extern char** environ;

namespace {

constexpr char kPeerLibrary[] = "libcurl.so.4";

struct Load {
  std::chrono::nanoseconds open{0};
  std::chrono::nanoseconds close{0};
  int objects = 0;
  std::vector<std::string> names;
};

// Runs the helper on one library and reads its report; none when it failed.
std::optional<Load> LoadInFreshProcess(const std::string& probe, const std::string& library) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::string path = probe;
  std::string argument = library;
  char* argv[] = {path.data(), argument.data(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t got; spawned == 0 && (got = read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
    if (got > 0) output.append(buffer, static_cast<size_t>(got));
  }
  close(pipeFds[0]);
  int status = 0;
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  std::istringstream lines(output);
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) all.push_back(line);
  if (all.empty()) return std::nullopt;
  Load load;
  long long openNs = 0;
  long long closeNs = 0;
  std::istringstream figures(all.back());
  if (!(figures >> openNs >> closeNs >> load.objects)) return std::nullopt;
  load.open = std::chrono::nanoseconds(openNs);
  load.close = std::chrono::nanoseconds(closeNs);
  load.names.assign(all.begin(), all.end() - 1);
  return load;
}

int Rounds() {
  const char* value = std::getenv("QRV_BENCH_LOADS");
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : 30;
}

void PrintObjects(const char* what, const Load& load) {
  std::printf("  %s brings in %d shared objects:\n", what, load.objects);
  for (const std::string& name : load.names) std::printf("    %s\n", name.c_str());
}

}  // namespace

int main() {
  const char* probe = std::getenv("QRV_DLOPEN_PROBE");
  const char* plugin = std::getenv("QRV_PLUGIN_PATH");
  if (probe == nullptr || plugin == nullptr) {
    std::fprintf(stderr, "QRV_DLOPEN_PROBE and QRV_PLUGIN_PATH name the helper and the plug-in\n");
    return 1;
  }
  Samples pluginOpen, pluginClose, peerOpen, peerClose;
  Load pluginLoad;
  Load peerLoad;
  const int rounds = Rounds();
  // Round 0 of each is a warm-up: it brings the files into the page cache.
  for (int i = 0; i <= rounds; ++i) {
    // Alternate the two so that drift in the machine's load falls on both alike.
    const std::optional<Load> ours = LoadInFreshProcess(probe, plugin);
    const std::optional<Load> theirs = LoadInFreshProcess(probe, kPeerLibrary);
    if (!ours || !theirs) {
      std::fprintf(stderr, "loading %s failed\n", !ours ? plugin : kPeerLibrary);
      return 1;
    }
    if (i > 0 && (ours->objects != pluginLoad.objects || theirs->objects != peerLoad.objects)) {
      std::fprintf(stderr, "a load brought in another set of objects than the one before\n");
      return 1;
    }
    pluginLoad = *ours;
    peerLoad = *theirs;
    if (i == 0) continue;
    pluginOpen.Add(ours->open);
    pluginClose.Add(ours->close);
    peerOpen.Add(theirs->open);
    peerClose.Add(theirs->close);
  }

  std::printf("loading the plug-in against loading libcurl (RTLD_NOW, a fresh process each)\n");
  PrintRow("plug-in: dlopen", pluginOpen);
  PrintRow("libcurl: dlopen", peerOpen);
  PrintRow("plug-in: dlclose", pluginClose);
  PrintRow("libcurl: dlclose", peerClose);
  std::printf("  ratio of medians, dlopen: %.2f (goal: at most 2)\n",
              pluginOpen.Median() / peerOpen.Median());
  std::printf("  ratio of medians, dlopen + dlclose: %.2f\n",
              (pluginOpen.Median() + pluginClose.Median()) /
                  (peerOpen.Median() + peerClose.Median()));
  PrintObjects("the plug-in", pluginLoad);
  PrintObjects("libcurl", peerLoad);
  return 0;
}
