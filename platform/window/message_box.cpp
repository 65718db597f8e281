/*
 * Answers a message box through the installed responder or, without one, with a modal GTK dialog
 * that blocks until it is answered. The responder is asked before GTK is initialised, so such a
 * box needs no display. Button answers double as GTK response ids, which lets a pressed button's
 * response be returned unchanged.
 */
#include "platform/window/message_box.h"

#include <gtk/gtk.h>

#include <mutex>
#include <utility>
#include <vector>

#include "platform/window/gtk_text.h"
#include "platform/window/native.h"
#include "platform/window/ui.h"

namespace platform::window {
namespace {

std::mutex responderMutex;
MessageBoxResponder& Responder() {
  static MessageBoxResponder responder;
  return responder;
}

struct Button {
  const char* label;
  int answer;
};

// Type 0x34, for example, masks to 0x4 here and gives Yes and No, while IconOf masks it to 0x30, a
// warning. The order counts: the last button is the fallback answer when the set has no Cancel.
std::vector<Button> ButtonsOf(std::uint32_t type) {
  switch (type & 0xF) {
    case kMbOkCancel: return {{"_OK", kIdOk}, {"_Cancel", kIdCancel}};
    case kMbAbortRetryIgnore: return {{"_Abort", kIdAbort}, {"_Retry", kIdRetry}, {"_Ignore", kIdIgnore}};
    case kMbYesNoCancel: return {{"_Yes", kIdYes}, {"_No", kIdNo}, {"_Cancel", kIdCancel}};
    case kMbYesNo: return {{"_Yes", kIdYes}, {"_No", kIdNo}};
    case kMbRetryCancel: return {{"_Retry", kIdRetry}, {"_Cancel", kIdCancel}};
    default: return {{"_OK", kIdOk}};
  }
}

GtkMessageType IconOf(std::uint32_t type) {
  switch (type & 0xF0) {
    case kMbIconError: return GTK_MESSAGE_ERROR;
    case kMbIconQuestion: return GTK_MESSAGE_QUESTION;
    case kMbIconWarning: return GTK_MESSAGE_WARNING;
    case kMbIconInformation: return GTK_MESSAGE_INFO;
    default: return GTK_MESSAGE_OTHER;
  }
}

}  // namespace

void SetMessageBoxResponder(MessageBoxResponder responder) {
  std::lock_guard lock(responderMutex);
  Responder() = std::move(responder);
}

int MessageBox(Handle owner, const std::wstring& text, const std::wstring& caption,
               std::uint32_t type) {
  // The responder is copied under the lock and called outside it, so it may open another box or
  // replace itself without a deadlock.
  MessageBoxResponder responder;
  {
    std::lock_guard lock(responderMutex);
    responder = Responder();
  }
  if (responder) return responder(MessageBoxRequest{owner, text, caption, type});
  if (!InitializeUi()) return 0;

  GtkWidget* ownerWidget = WidgetOf(owner);
  GtkWidget* ownerWindow = ownerWidget ? gtk_widget_get_toplevel(ownerWidget) : nullptr;
  // The text is passed as an argument to "%s", so a percent sign in it is shown and not read as a
  // format.
  GtkWidget* box = gtk_message_dialog_new(
      ownerWindow && GTK_IS_WINDOW(ownerWindow) ? GTK_WINDOW(ownerWindow) : nullptr,
      GTK_DIALOG_MODAL, IconOf(type), GTK_BUTTONS_NONE, "%s", ToUtf8(text).c_str());
  gtk_window_set_title(GTK_WINDOW(box), ToUtf8(caption).c_str());
  const auto buttons = ButtonsOf(type);
  for (const auto& button : buttons) {
    gtk_dialog_add_button(GTK_DIALOG(box), button.label, button.answer);
  }
  const int response = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  // GTK reports a closed dialog with a negative response. A Yes/No box closed that way has no
  // Cancel and so answers No.
  if (response > 0) return response;
  for (const auto& button : buttons) {
    if (button.answer == kIdCancel) return kIdCancel;
  }
  return buttons.back().answer;
}

}  // namespace platform::window
