// qt6-example-host: a Qt 6 window that signs in through the plug-in: the dialog over the window,
// then the automatic sign-in with what the dialog remembered.
//
//   qt6-example-host --app "Brennick Lectern" --version 12.1 --client my-client
//                    --registry-path 'HKEY_CURRENT_USER\Software\Brennick\Lectern 12.1'
//                    [--wait SECONDS]
#include <quorvault/login_plugin.h>
#include <quorvault/login_plugin_qt.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QLabel>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <optional>

namespace {

struct Host {
  QLabel* status = nullptr;
  int failures = 0;
  bool autoLoginAnswered = false;
  int waitSeconds = 60;
};

void ShowSession(Host& host, const SessionRecord& session) {
  const QString name = QString::fromStdWString(session.displayName);
  std::printf("  signed in:\n  user id: %s\n  name:    %s\n  e-mail:  %s\n",
              qUtf8Printable(QString::fromStdWString(session.userId)), qUtf8Printable(name),
              qUtf8Printable(QString::fromStdWString(session.email)));
  host.status->setText(QStringLiteral("Signed in as %1").arg(name));
}

// The dialog's callbacks run on this (the UI) thread, inside the dialog call.
void OnDialogResult(SessionRecord* session, const char* error, void* userData) {
  auto& host = *static_cast<Host*>(userData);
  if (session != nullptr) ShowSession(host, *session);
  if (error != nullptr) std::printf("  the dialog reported: %s\n", error);
}

void OnOpenUrl(const wchar_t* url, void*) {
  std::printf("  the page asks to open %s\n", qUtf8Printable(QString::fromWCharArray(url)));
}

void ShowAutoLoginResult(Host& host, const std::optional<SessionRecord>& session, const QString& error) {
  host.autoLoginAnswered = true;
  if (session) {
    ShowSession(host, *session);
  } else {
    std::printf("  failed: %s\n", qUtf8Printable(error));
    host.status->setText(error);
    ++host.failures;
  }
  QApplication::quit();
}

// The automatic sign-in's callback runs on the plug-in's worker thread, where no widget may be
// touched: it copies the record (the plug-in's, valid only during the call) and queues the rest
// on the label's thread, the UI thread.
void OnAutoLogin(SessionRecord* session, const char* error, void* userData) {
  auto& host = *static_cast<Host*>(userData);
  std::optional<SessionRecord> copied;
  if (session != nullptr) copied = *session;
  const QString text = error != nullptr ? QString::fromUtf8(error) : QString();
  QMetaObject::invokeMethod(
      host.status, [&host, copied, text] { ShowAutoLoginResult(host, copied, text); },
      Qt::QueuedConnection);
}

void StartAutoLogin(Host& host, int waitSeconds) {
  std::printf("QRV_AutoLoginAsync\n");
  const int started = QRV_AutoLoginAsync(OnAutoLogin, &host);
  if (started == 1) {
    QTimer::singleShot(waitSeconds * 1000, host.status, [&host, waitSeconds] {
      if (host.autoLoginAnswered) return;
      std::printf("  no answer within %d s; cancelled\n", waitSeconds);
      ++host.failures;
      QApplication::quit();
    });
  } else if (started != 0) {
    // 103 to 105: a context text is missing. A 0 has either no callback (not initialised) or
    // one already queued ("token is null"), which ends the loop.
    std::printf("  not started: %d\n", started);
    ++host.failures;
    QApplication::quit();
  }
}

// The dialog's end, on the UI thread from Qt's loop: then the automatic sign-in.
void OnDialogEnded(int shown, void* userData) {
  auto& host = *static_cast<Host*>(userData);
  if (shown != 1) {
    std::printf("  no dialog\n");
    ++host.failures;
  }
  StartAutoLogin(host, host.waitSeconds);
}

void SignIn(Host& host, QWidget* window) {
  std::printf("QRV_OpenLoginDialog\n");
  // The adapter names the window under xcb (none under Wayland, where Qt exports no handle) and
  // returns at once: the dialog runs on Qt's loop, and its end comes to OnDialogEnded.
  if (!quorvault::qt::OpenLoginDialog(window, 0, OnDialogResult, OnOpenUrl, OnDialogEnded, &host)) {
    OnDialogEnded(0, &host);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription("Signs in through the plug-in.");
  const QCommandLineOption appOption("app", "the host application's name", "NAME");
  const QCommandLineOption versionOption("version", "its version", "VERSION");
  const QCommandLineOption clientOption("client", "its client value", "VALUE");
  const QCommandLineOption registryOption("registry-path", "its registry path", "PATH");
  const QCommandLineOption waitOption("wait", "bound on the automatic sign-in", "SECONDS", "60");
  parser.addOptions({appOption, versionOption, clientOption, registryOption, waitOption});
  parser.addHelpOption();
  parser.process(app);
  if (!parser.isSet(appOption)) parser.showHelp(2);

  HostContext context{parser.value(appOption).toStdWString(), parser.value(versionOption).toStdString(),
                      parser.value(clientOption).toStdString(), parser.value(registryOption).toStdString()};
  std::printf("QRV_InitLoginDLL\n");
  if (QRV_InitLoginDLL(&context) != 1) {
    std::printf("  failed: see QRV_InitLoginDLL(3)\n");
    return 1;
  }

  Host host;
  QLabel window("Signing in…");
  window.setWindowTitle("Qt 6 example host");
  window.resize(640, 480);
  host.status = &window;
  window.show();
  const int waitSeconds = parser.value(waitOption).toInt();
  host.waitSeconds = waitSeconds;
  QTimer::singleShot(0, &window, [&] { SignIn(host, &window); });
  QApplication::exec();

  std::printf("QRV_IsLogin: %d\n", QRV_IsLogin());
  // Results still queued for the label are dropped with it; none reaches a destroyed host.
  QRV_CancelAutoLogin();
  QRV_ReleaseLoginDLL();
  return host.failures == 0 ? 0 : 1;
}
