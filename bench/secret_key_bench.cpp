// The automatic sign-in with the protection key from the Secret Service against the same with
// the settings' key. The settings are read once per process, so each side runs in a child of its
// own: this program again, given the settings file to read. In each, a round releases the
// plug-in and times the first automatic sign-in of the new object (the one that fetches the key)
// and a second one of the same object (the key already held). Runs inside a session with a
// Secret Service: tests/secrets/with_secret_service.sh starts one.
//   secret_key_bench                       both sides, QRV_BENCH_SETTINGS and QRV_BENCH_KEYRING_SETTINGS
//   secret_key_bench --side SETTINGS_FILE  one side's samples, "first US" and "again US" lines
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_stats.h"
#include "bench/timed_sign_in.h"
#include "quorvault/login_plugin.h"
#include "tests/plugin/plugin_world.h"
#include "tools/qrv-service/launcher/local_service.h"

namespace {

using Clock = std::chrono::steady_clock;

void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::exit(1);
}

int MeasureSide(const char* settings, int rounds) {
  ::setenv("QRV_SETTINGS", settings, 1);
  qrv_test::LocalService service;
  plugin_test::PluginWorld world;
  ::unsetenv("QRVSDK_JOURNAL");  // the journal is a test seam, not part of the product's cost
  world.WriteSdkConfig(plugin_test::SdkConfig(service.baseUrl(), service.baseUrl()));
  world.Plugin().SaveRememberedEmail(L"ada@example.test");
  world.Plugin().SaveRememberedToken(L"token-ada");
  for (int i = 0; i < rounds; ++i) {
    CQuorvaultLoginPlugin::ReleaseInstance();
    world.Plugin();
    const auto first = bench::TimedAutoSignInOrExit();
    const auto again = bench::TimedAutoSignInOrExit();
    std::printf("first %.1f\nagain %.1f\n", std::chrono::duration<double, std::micro>(first).count(),
                std::chrono::duration<double, std::micro>(again).count());
  }
  return 0;
}

struct Side {
  Samples first, again;
};

Side RunSide(const char* self, const char* settings) {
  Side side;
  const std::string command = std::string(self) + " --side '" + settings + "'";
  FILE* child = popen(command.c_str(), "r");
  if (child == nullptr) Fail("cannot start a side");
  char name[16];
  double micros = 0;
  while (std::fscanf(child, "%15s %lf", name, &micros) == 2) {
    (std::strcmp(name, "first") == 0 ? side.first : side.again)
        .Add(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::micro>(micros)));
  }
  if (pclose(child) != 0 || side.first.Count() == 0) Fail("a side failed");
  return side;
}

void PrintRatio(const char* what, Samples& keyring, Samples& settings) {
  std::printf("  %s: ratio %.2f, %+.1f us median\n", what, keyring.Median() / settings.Median(),
              keyring.Median() - settings.Median());
}

}  // namespace

int main(int argc, char** argv) {
  const char* rounds = std::getenv("QRV_BENCH_ROUNDS");
  const int count = rounds != nullptr ? std::atoi(rounds) : 300;
  if (argc == 3 && std::strcmp(argv[1], "--side") == 0) return MeasureSide(argv[2], count);
  const char* settingsFile = std::getenv("QRV_BENCH_SETTINGS");
  const char* keyringFile = std::getenv("QRV_BENCH_KEYRING_SETTINGS");
  if (settingsFile == nullptr || keyringFile == nullptr) Fail("QRV_BENCH_SETTINGS and QRV_BENCH_KEYRING_SETTINGS name the two settings files");
  Side settings = RunSide(argv[0], settingsFile);
  Side keyring = RunSide(argv[0], keyringFile);
  PrintPinning("secret_key_bench");
  std::printf("the automatic sign-in, by where its protection key comes from (over HTTP)\n");
  PrintRow("first of a new object, Secret Service key", keyring.first);
  PrintRow("first of a new object, settings key", settings.first);
  PrintRow("again on the same object, Secret Service key", keyring.again);
  PrintRow("again on the same object, settings key", settings.again);
  PrintRatio("first, Secret Service against settings", keyring.first, settings.first);
  PrintRatio("again, Secret Service against settings", keyring.again, settings.again);
  return 0;
}
