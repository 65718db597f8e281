#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <json/json.h>

#include "common/parent_window.h"
#include "platform/ipc/channel.h"
#include "ui/sign_in_dlg.h"

// The sign-in window program's end of the socket pair to the plug-in: it forwards the page's
// calls and new windows, takes the page's address and the plug-in's answers, sets the sign-out
// cookie, and closes the dialog when the plug-in asks or goes away.
class PluginLink final : public SignInDlg::Owner {
 public:
  explicit PluginLink(platform::ipc::Channel channel) : channel_(std::move(channel)) {}
  ~PluginLink() override;
  PluginLink(const PluginLink&) = delete;
  PluginLink& operator=(const PluginLink&) = delete;

  // Waits (bounded) for the plug-in's hello; false when none comes or it is not one this program
  // speaks, which the plug-in is told.
  bool ReadHello();
  // The plug-in asked its dialog to close (or went) before the program has shown it.
  bool CloseAsked() const { return closeAsked_; }
  void SendReady();
  void SendUnavailable(const std::string& reason);
  // From the hello.
  ParentWindow parent;
  std::vector<std::wstring> serviceHosts;

  void DialogCreated(SignInDlg& dialog) override;
  void DispatchFun(const platform::browser::ExternalArgs& args,
                   const platform::browser::ExternalAnswer& answer) override;
  void OpenNewWindow(const std::wstring& url) override;
  // The dialog's modal run has ended: tells the plug-in, then serves it (the sign-out cookie)
  // until it closes its end, or a bounded time passes.
  void DialogClosed();

 private:
  // False when the plug-in is gone or the message does not fit a frame.
  bool Send(const Json::Value& message);
  void OnReadable();
  bool Handle(const Json::Value& message);
  void PluginGone();

  platform::ipc::Channel channel_;
  unsigned watch_ = 0;
  // The open dialog, from DialogCreated to DialogClosed; its window is 0 once gone.
  platform::window::Handle DialogWindow() const { return dialog_ != nullptr ? dialog_->Window() : 0; }
  SignInDlg* dialog_ = nullptr;
  bool pluginGone_ = false;
  bool closeAsked_ = false;
  std::vector<std::string> early_;  // frames that came with the hello, for the dialog
  std::uint64_t nextCallId_ = 1;
  std::map<std::uint64_t, platform::browser::ExternalAnswer> pendingAnswers_;
};
