// Loading the plug-in against loading libcurl, each into a fresh process (a library once loaded
// stays loaded, so a second dlopen in one process measures nothing): dlopen with RTLD_NOW, then
// dlclose, timed inside a small C helper, and the shared objects each load brings in.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_stats.h"
#include "bench/fresh_process.h"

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
  const std::optional<std::string> output = bench::OutputOfFreshProcess({probe, library});
  if (!output) return std::nullopt;
  std::istringstream lines(*output);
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
  PrintPinning("dlopen_bench");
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
  PrintGoal("ratio of medians, dlopen", pluginOpen.Median() / peerOpen.Median(), Bound::kAtMost, 1.3);
  std::printf("  ratio of medians, dlopen + dlclose: %.2f\n",
              (pluginOpen.Median() + pluginClose.Median()) /
                  (peerOpen.Median() + peerClose.Median()));
  PrintObjects("the plug-in", pluginLoad);
  PrintObjects("libcurl", peerLoad);
  return 0;
}
