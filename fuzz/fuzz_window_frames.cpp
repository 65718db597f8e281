// What the sign-in window program (or anything that gets hold of the socket) sends the plug-in,
// read and handled by a dialog of the plug-in's own, turned as a host turns it until it ends:
// anything raised inside the plug-in while it reads or handles a frame is a finding.
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <memory>
#include <string>

#include "fuzz_environment.h"
#include "platform/ipc/channel.h"
#include "plugin/login_plugin.h"
#include "plugin/sign_in_dlg_proxy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::UseRepositorySettings();
  fuzz_support::UseFreshRegistryFolder();
  const auto plugin = CQuorvaultLoginPlugin::GetInstance();
  auto pair = platform::ipc::Channel::CreatePair();
  if (!plugin || !pair) return 0;
  const auto dialog = std::make_shared<SignInDlgProxy>(plugin, 0, "", LoginDialogCallbacks{});
  if (!dialog->OpenSpeakingTo(1, std::move(pair->first))) return 0;
  // The input is the byte stream itself, headers and all. A socket buffer holds far more than a
  // fuzzer's input; the writer closes, as a program that ends does.
  if (::send(pair->second.Fd(), data, std::min<std::size_t>(size, 60000), MSG_NOSIGNAL) < 0) return 0;
  pair->second.Close();
  while (!dialog->IsFinished()) {
    dialog->WaitForWork(-1);
    dialog->Turn();
  }
  if (dialog->Cause() == SignInDlgProxy::EndCause::kFailed) std::abort();
  return 0;
}
