// A Qt Widgets application, built against Qt 5 and against Qt 6: once its window is shown, it
// drives the plug-in from its main loop. The window's id is an X11 window under the xcb platform
// (QT_QPA_PLATFORM=xcb); under Wayland the host destroys its own window at SIGUSR1.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <quorvault/login_plugin_qt.h>

#include <string>
#include <utility>

#include "tests/hosts/host_run.h"

namespace {

class QtLoop : public toolkit_host::MainLoop {
 public:
  QtLoop() {
    waker_.setSingleShot(true);
    QObject::connect(&waker_, &QTimer::timeout, [this] { RunPosted(); });
  }
  void StartTicks(std::chrono::milliseconds interval, std::function<void()> tick) override {
    QObject::connect(&ticker_, &QTimer::timeout, std::move(tick));
    ticker_.start(interval);
  }
  void StopTicks() override {
    ticker_.stop();
    ticker_.disconnect();
  }
  void After(std::chrono::milliseconds delay, std::function<void()> task) override {
    QTimer::singleShot(delay, qApp, std::move(task));
  }
  void Quit(int code) override { QApplication::exit(code); }

 protected:
  // A queued call of the waker's start slot, by name: Qt carries it to the main thread's loop
  // and nothing of ours crosses the threads with it.
  void Wake() override { QMetaObject::invokeMethod(&waker_, "start", Qt::QueuedConnection); }

 private:
  QTimer ticker_;
  QTimer waker_;
};

// The signal's end of a socket pair whose other end Qt's loop watches: the handler only writes.
int signalWriter = -1;

void OnDestroyAsked(int) {
  const char byte = 0;
  [[maybe_unused]] const ssize_t written = ::write(signalWriter, &byte, 1);
}

// "--form blocking" (taken off the command line): the dialog through the adapter's blocking form,
// its end reported as the asynchronous form's; without it, the asynchronous form.
bool TakeBlockingForm(int& argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) != "--form" || std::string(argv[i + 1]) != "blocking") continue;
    for (int j = i; j <= argc - 2; ++j) argv[j] = argv[j + 2];
    argc -= 2;
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool blocking = TakeBlockingForm(argc, argv);
  auto options = toolkit_host::ParseOptions(argc, argv);
  if (!options) return 2;
  QtLoop loop;
  toolkit_host::HostRun run(std::move(*options), loop);
  // A main window that goes when it is closed, its native window with it, and does not end
  // the program, which reports after the dialog.
  QApplication::setQuitOnLastWindowClosed(false);
  QPointer<QWidget> window = new QWidget;
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(QStringLiteral("Qt %1 host").arg(QT_VERSION_MAJOR));
  window->resize(640, 480);
  auto* button = new QPushButton("Sign in", window);
  button->setGeometry(toolkit_host::kButton.x, toolkit_host::kButton.y, toolkit_host::kButton.width,
                      toolkit_host::kButton.height);
  QObject::connect(button, &QPushButton::clicked, [&run] { run.ButtonClicked(); });
  window->show();
  int signalPair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPair) != 0) return 2;
  signalWriter = signalPair[1];
  QSocketNotifier destroyAsked(signalPair[0], QSocketNotifier::Read);
  QObject::connect(&destroyAsked, &QSocketNotifier::activated, [&] {
    char byte;
    [[maybe_unused]] const ssize_t read = ::read(signalPair[0], &byte, 1);
    run.OwnerDestroyedByHost();
    delete window.data();
  });
  ::signal(SIGUSR1, OnDestroyAsked);
  const bool x11 = QGuiApplication::platformName() == QStringLiteral("xcb");
  // A zero timer fires once the loop runs, after the window's native window was created.
  QTimer::singleShot(0, window, [&] {
    run.Start(x11 ? static_cast<unsigned long>(window->winId()) : 0UL,
              [&](AutoLoginCallback result, OpenUrlCallback openUrl, LoginDialogEndedCallback ended, void* userData) {
                if (!blocking) return quorvault::qt::OpenLoginDialog(window, 0, result, openUrl, ended, userData);
                // The run's second open comes once the first has returned: there is none then.
                static bool opened = false;
                if (std::exchange(opened, true)) return false;
                ended(quorvault::qt::ShowLoginDialog(window, result, openUrl, userData), userData);
                return true;
              });
  });
  const int code = QApplication::exec();
  ::close(signalPair[0]);
  ::close(signalPair[1]);
  delete window.data();
  return code;
}
