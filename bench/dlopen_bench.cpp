// Loading the plug-in against loading libcurl, each into a fresh process (a library once loaded
// stays loaded, so a second dlopen in one process measures nothing): dlopen with RTLD_NOW, then
// dlclose, timed inside a small C helper, and the shared objects each load brings in. Once into a
// host of the C library alone, where the goal is set, and once into a host that has the C++
// runtime already, as a C++ toolkit's host has.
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
constexpr char kCppRuntime[] = "libstdc++.so.6";

struct Load {
  std::chrono::nanoseconds open{0};
  std::chrono::nanoseconds close{0};
  int objects = 0;
  std::vector<std::string> names;
};

// Runs the helper on one library, after the one the host has loaded if any, and reads its report;
// none when it failed.
std::optional<Load> LoadInFreshProcess(const std::string& probe, const std::string& library,
                                       const char* loadedBefore) {
  std::vector<std::string> arguments{probe, library};
  if (loadedBefore != nullptr) arguments.emplace_back(loadedBefore);
  const std::optional<std::string> output = bench::OutputOfFreshProcess(arguments);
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

struct Sides {
  Samples pluginOpen, pluginClose, peerOpen, peerClose;
  Load pluginLoad;
  Load peerLoad;
};

// False when a load failed or brought in another set of objects than the round before.
bool Measure(const char* probe, const char* plugin, const char* loadedBefore, Sides& sides) {
  const int rounds = Rounds();
  // Round 0 of each is a warm-up: it brings the files into the page cache.
  for (int i = 0; i <= rounds; ++i) {
    // Alternate the two so that drift in the machine's load falls on both alike.
    const std::optional<Load> ours = LoadInFreshProcess(probe, plugin, loadedBefore);
    const std::optional<Load> theirs = LoadInFreshProcess(probe, kPeerLibrary, loadedBefore);
    if (!ours || !theirs) {
      std::fprintf(stderr, "loading %s failed\n", !ours ? plugin : kPeerLibrary);
      return false;
    }
    if (i > 0 && (ours->objects != sides.pluginLoad.objects || theirs->objects != sides.peerLoad.objects)) {
      std::fprintf(stderr, "a load brought in another set of objects than the one before\n");
      return false;
    }
    sides.pluginLoad = *ours;
    sides.peerLoad = *theirs;
    if (i == 0) continue;
    sides.pluginOpen.Add(ours->open);
    sides.pluginClose.Add(ours->close);
    sides.peerOpen.Add(theirs->open);
    sides.peerClose.Add(theirs->close);
  }
  return true;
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
  Sides alone;
  Sides withRuntime;
  if (!Measure(probe, plugin, nullptr, alone) || !Measure(probe, plugin, kCppRuntime, withRuntime)) return 1;

  std::printf("loading the plug-in against loading libcurl (RTLD_NOW, a fresh process each)\n");
  PrintRow("plug-in: dlopen", alone.pluginOpen);
  PrintRow("libcurl: dlopen", alone.peerOpen);
  PrintRow("plug-in: dlclose", alone.pluginClose);
  PrintRow("libcurl: dlclose", alone.peerClose);
  PrintGoal("ratio of medians, dlopen", alone.pluginOpen.Median() / alone.peerOpen.Median(), Bound::kAtMost,
            1.3);
  std::printf("  ratio of medians, dlopen + dlclose: %.2f\n",
              (alone.pluginOpen.Median() + alone.pluginClose.Median()) /
                  (alone.peerOpen.Median() + alone.peerClose.Median()));
  std::printf("the same into a host that has the C++ runtime loaded already\n");
  PrintRow("plug-in: dlopen", withRuntime.pluginOpen);
  PrintRow("libcurl: dlopen", withRuntime.peerOpen);
  std::printf("  ratio of medians, dlopen: %.2f\n",
              withRuntime.pluginOpen.Median() / withRuntime.peerOpen.Median());
  PrintObjects("the plug-in", alone.pluginLoad);
  PrintObjects("libcurl", alone.peerLoad);
  return 0;
}
