#pragma once

#include <memory>

class SignInDlgProxy;

// The process's one sign-in dialog, from its open to its end: "a dialog is running" is this slot
// holding one. The dialog's end empties it, and a failed open through Claim's destructor, so
// nothing that throws leaves it marked.
class RunningLoginDialog {
 public:
  // The dialog that runs, with number when one is given (0: whichever).
  static std::shared_ptr<SignInDlgProxy> Current(int number = 0);
  // Empties the slot if dialog is the one in it.
  static void Vacate(const SignInDlgProxy* dialog);

  // Takes the slot for dialog with a new number, unless a dialog runs; the slot is given back at
  // destruction unless Keep was called.
  explicit RunningLoginDialog(std::shared_ptr<SignInDlgProxy> dialog);
  ~RunningLoginDialog();
  RunningLoginDialog(const RunningLoginDialog&) = delete;
  RunningLoginDialog& operator=(const RunningLoginDialog&) = delete;

  // 0 when another dialog runs.
  int Number() const { return number_; }
  void Keep() { kept_ = true; }

 private:
  std::shared_ptr<SignInDlgProxy> dialog_;
  int number_ = 0;
  bool kept_ = false;
};
