// gtk4-example-host: a GTK 4 window that signs in through the plug-in: the dialog over the
// window, then the automatic sign-in with what the dialog remembered.
//
//   gtk4-example-host --app "Brennick Lectern" --version 12.1 --client my-client
//                     --registry-path 'HKEY_CURRENT_USER\Software\Brennick\Lectern 12.1'
//                     [--wait SECONDS]
#include <gtk/gtk.h>
#include <quorvault/login_plugin.h>
#include <quorvault/login_plugin_gtk.h>

#include <cstdint>
#include <iostream>
#include <optional>
#include <string>

namespace {

// The records' wide text is UCS-4 on Linux, which is GLib's gunichar.
static_assert(sizeof(wchar_t) == sizeof(gunichar));

std::string Utf8(const std::wstring& text) {
  g_autofree gchar* utf8 = g_ucs4_to_utf8(reinterpret_cast<const gunichar*>(text.data()),
                                          static_cast<glong>(text.size()), nullptr, nullptr, nullptr);
  return utf8 != nullptr ? utf8 : "";
}

std::wstring Wide(const char* utf8) {
  glong length = 0;
  g_autofree gunichar* ucs4 = g_utf8_to_ucs4(utf8, -1, nullptr, &length, nullptr);
  return ucs4 != nullptr ? std::wstring(reinterpret_cast<const wchar_t*>(ucs4), length) : L"";
}

struct Host {
  GtkWidget* window = nullptr;
  GtkWidget* status = nullptr;
  GMainLoop* loop = nullptr;
  int waitSeconds = 60;
  int failures = 0;
  bool autoLoginAnswered = false;
};

void ShowSession(Host& host, const SessionRecord& session) {
  const std::string name = Utf8(session.displayName);
  std::cout << "  signed in:\n"
            << "  user id: " << Utf8(session.userId) << "\n"
            << "  name:    " << name << "\n"
            << "  e-mail:  " << Utf8(session.email) << "\n";
  gtk_label_set_text(GTK_LABEL(host.status), ("Signed in as " + name).c_str());
}

// The dialog's callbacks run on this (the UI) thread, inside the dialog call.
void OnDialogResult(SessionRecord* session, const char* error, void* userData) {
  auto& host = *static_cast<Host*>(userData);
  if (session != nullptr) ShowSession(host, *session);
  if (error != nullptr) std::cout << "  the dialog reported: " << error << "\n";
}

void OnOpenUrl(const wchar_t* url, void*) {
  std::cout << "  the page asks to open " << Utf8(url) << "\n";
}

// What the automatic sign-in reported, copied on the worker thread: the record is the
// plug-in's and valid only during the callback.
struct AutoLoginResult {
  Host* host;
  std::optional<SessionRecord> session;
  std::string error;
};

gboolean ShowAutoLoginResult(gpointer data) {
  const auto& result = *static_cast<AutoLoginResult*>(data);
  Host& host = *result.host;
  host.autoLoginAnswered = true;
  if (result.session) {
    ShowSession(host, *result.session);
  } else {
    std::cout << "  failed: " << result.error << "\n";
    gtk_label_set_text(GTK_LABEL(host.status), result.error.c_str());
    ++host.failures;
  }
  g_main_loop_quit(host.loop);
  return G_SOURCE_REMOVE;
}

// The automatic sign-in's callback runs on the plug-in's worker thread, where no GTK call may be
// made: it hands a copy to the main context, which the UI thread holds while its loop runs, so
// the result is shown there.
void OnAutoLogin(SessionRecord* session, const char* error, void* userData) {
  auto* result = new AutoLoginResult{static_cast<Host*>(userData), std::nullopt, {}};
  if (session != nullptr) result->session = *session;
  if (error != nullptr) result->error = error;
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, ShowAutoLoginResult, result,
                             [](gpointer data) { delete static_cast<AutoLoginResult*>(data); });
}

gboolean GiveUp(gpointer data) {
  auto& host = *static_cast<Host*>(data);
  if (host.autoLoginAnswered) return G_SOURCE_REMOVE;
  std::cout << "  no answer within " << host.waitSeconds << " s; cancelled\n";
  ++host.failures;
  g_main_loop_quit(host.loop);
  return G_SOURCE_REMOVE;
}

void StartAutoLogin(Host& host) {
  std::cout << "QRV_AutoLoginAsync\n";
  const int started = QRV_AutoLoginAsync(OnAutoLogin, &host);
  if (started == 1) {
    g_timeout_add_seconds(static_cast<guint>(host.waitSeconds), GiveUp, &host);
  } else if (!host.autoLoginAnswered) {
    // 0 with no callback (not initialised) or 103 to 105 (a context text is missing); a 0 with
    // "token is null" has already been shown, the callback ran here before the call returned.
    std::cout << "  not started: " << started << "\n";
    ++host.failures;
    g_main_loop_quit(host.loop);
  }
}

// The dialog's end, on the UI thread from the main loop: then the automatic sign-in.
void OnDialogEnded(int shown, void* userData) {
  auto& host = *static_cast<Host*>(userData);
  if (shown != 1) {
    std::cout << "  no dialog\n";
    ++host.failures;
  }
  StartAutoLogin(host);
}

gboolean SignIn(gpointer data) {
  auto& host = *static_cast<Host*>(data);
  std::cout << "QRV_OpenLoginDialog\n";
  // The adapter names the window as X11 or Wayland has it and returns at once: the dialog runs
  // on this main loop, which goes on drawing the window, and its end comes to OnDialogEnded.
  if (!quorvault::gtk::OpenLoginDialog(GTK_WINDOW(host.window), 0, OnDialogResult, OnOpenUrl, OnDialogEnded,
                                       &host)) {
    OnDialogEnded(0, &host);
  }
  return G_SOURCE_REMOVE;
}

void OnMapped(GtkWidget*, gpointer data) { g_idle_add(SignIn, data); }

}  // namespace

int main(int argc, char** argv) {
  g_autofree gchar* app = nullptr;
  g_autofree gchar* version = nullptr;
  g_autofree gchar* client = nullptr;
  g_autofree gchar* registryPath = nullptr;
  Host host;
  const GOptionEntry entries[] = {
      {"app", 0, 0, G_OPTION_ARG_STRING, &app, "the host application's name", "NAME"},
      {"version", 0, 0, G_OPTION_ARG_STRING, &version, "its version", "VERSION"},
      {"client", 0, 0, G_OPTION_ARG_STRING, &client, "its client value", "VALUE"},
      {"registry-path", 0, 0, G_OPTION_ARG_STRING, &registryPath, "its registry path", "PATH"},
      {"wait", 0, 0, G_OPTION_ARG_INT, &host.waitSeconds, "bound on the automatic sign-in", "SECONDS"},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
  g_autoptr(GOptionContext) options = g_option_context_new("- sign in through the plug-in");
  g_option_context_add_main_entries(options, entries, nullptr);
  g_autoptr(GError) error = nullptr;
  if (!g_option_context_parse(options, &argc, &argv, &error) || app == nullptr) {
    std::cerr << (error != nullptr ? error->message : "--app is required") << "\n";
    return 2;
  }
  if (!gtk_init_check()) {
    std::cerr << "no display: set DISPLAY\n";
    return 1;
  }
  // This thread owns the main context from here on, so a result the worker thread hands over
  // always waits for it, also while it cancels and releases the plug-in after the loop.
  g_main_context_acquire(nullptr);

  HostContext context{Wide(app), version ? version : "", client ? client : "",
                      registryPath ? registryPath : ""};
  std::cout << "QRV_InitLoginDLL\n";
  if (QRV_InitLoginDLL(&context) != 1) {
    std::cout << "  failed: see QRV_InitLoginDLL(3)\n";
    return 1;
  }

  host.loop = g_main_loop_new(nullptr, FALSE);
  host.window = gtk_window_new();
  host.status = gtk_label_new("Signing in…");
  gtk_window_set_title(GTK_WINDOW(host.window), "GTK 4 example host");
  gtk_window_set_default_size(GTK_WINDOW(host.window), 640, 480);
  gtk_window_set_child(GTK_WINDOW(host.window), host.status);
  g_signal_connect(host.window, "map", G_CALLBACK(OnMapped), &host);
  gtk_window_present(GTK_WINDOW(host.window));
  g_main_loop_run(host.loop);

  std::cout << "QRV_IsLogin: " << QRV_IsLogin() << "\n";
  QRV_CancelAutoLogin();
  QRV_ReleaseLoginDLL();
  gtk_window_destroy(GTK_WINDOW(host.window));
  g_main_loop_unref(host.loop);
  g_main_context_release(nullptr);
  return host.failures == 0 ? 0 : 1;
}
