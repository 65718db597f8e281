#pragma once

// The sign-in dialog over a Qt widget's window, Qt 5 or Qt 6, in one call. Header only: the host
// compiles it with its own Qt, and the library itself links no toolkit. Under the xcb platform
// the parent is the window's X11 id (winId()); under Wayland Qt exports no handle of its
// windows, so there is no parent there, nor on any other platform. The window's device pixel
// ratio goes with the parent text, so that the dialog is drawn at its scale.
//
//   quorvault::qt::OpenLoginDialog(this, 0, OnResult, OnOpenUrl, OnEnded, &host);
//   quorvault::qt::ShowLoginDialog(this, OnResult, OnOpenUrl, &host);  // blocking

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <charconv>
#include <cstdio>
#include <string>

#include "quorvault/login_plugin.h"

namespace quorvault::qt {
namespace detail {

// The window's parent text, led by its device pixel ratio so that the dialog takes its scale
// (written without the locale, which may use a decimal comma).
inline std::string ParentOf(QWidget* widget) {
  if (widget == nullptr) return {};
  char ratio[16];
  const auto written = std::to_chars(ratio, ratio + sizeof ratio, widget->window()->devicePixelRatioF(),
                                     std::chars_format::fixed, 4);
  const std::string scale = written.ec == std::errc() ? "scale=" + std::string(ratio, written.ptr) + ";" : "";
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) return scale;
  char text[32];
  std::snprintf(text, sizeof text, "x11:%llx", static_cast<unsigned long long>(widget->window()->winId()));
  return scale + text;
}

// One dialog opened on Qt's loop: the plug-in's descriptor watched by Qt's own notifier, so the
// dialog runs under any Qt event dispatcher, GLib's or Qt's own; gone at the end.
struct Opening {
  QSocketNotifier* notifier = nullptr;
  AutoLoginCallback resultCallback = nullptr;
  OpenUrlCallback openUrlCallback = nullptr;
  LoginDialogEndedCallback endedCallback = nullptr;
  void* userData = nullptr;
};

inline void Result(SessionRecord* session, const char* error, void* data) {
  const Opening* opening = static_cast<const Opening*>(data);
  if (opening->resultCallback != nullptr) opening->resultCallback(session, error, opening->userData);
}

inline void OpenUrl(const wchar_t* url, void* data) {
  const Opening* opening = static_cast<const Opening*>(data);
  if (opening->openUrlCallback != nullptr) opening->openUrlCallback(url, opening->userData);
}

inline void Ended(int shown, void* data) {
  Opening* opening = static_cast<Opening*>(data);
  // The end may come from the notifier's own signal: it goes once that has returned.
  if (opening->notifier != nullptr) {
    opening->notifier->setEnabled(false);
    opening->notifier->deleteLater();
  }
  const LoginDialogEndedCallback ended = opening->endedCallback;
  void* userData = opening->userData;
  delete opening;
  if (ended != nullptr) ended(shown, userData);
}

}  // namespace detail

// QRV_OpenLoginDialog over the widget's window (null: no parent): returns at once, true when the
// dialog is on its way and endedCallback will run, once, last, from Qt's loop.
inline bool OpenLoginDialog(QWidget* widget, int normal, AutoLoginCallback resultCallback,
                            OpenUrlCallback openUrlCallback, LoginDialogEndedCallback endedCallback, void* userData) {
  auto* opening = new detail::Opening{nullptr, resultCallback, openUrlCallback, endedCallback, userData};
  if (QRV_OpenLoginDialog(detail::ParentOf(widget).c_str(), normal, detail::Result, detail::OpenUrl, detail::Ended,
                          opening) == 0) {
    delete opening;
    return false;
  }
  opening->notifier = new QSocketNotifier(QRV_LoginDialogDescriptor(), QSocketNotifier::Read);
  QObject::connect(opening->notifier, &QSocketNotifier::activated, [] { QRV_DispatchLoginDialog(); });
  return true;
}

// QRV_ShowLoginDialogOn over the widget's window (null: no parent).
inline int ShowLoginDialog(QWidget* widget, AutoLoginCallback resultCallback, OpenUrlCallback openUrlCallback,
                           void* userData) {
  return QRV_ShowLoginDialogOn(resultCallback, openUrlCallback, userData, detail::ParentOf(widget).c_str());
}

// QRV_ShowNormalLoginDialogOn over the widget's window (null: no parent).
inline int ShowNormalLoginDialog(QWidget* widget, AutoLoginCallback resultCallback, OpenUrlCallback openUrlCallback,
                                 void* userData) {
  return QRV_ShowNormalLoginDialogOn(resultCallback, openUrlCallback, userData, detail::ParentOf(widget).c_str());
}

}  // namespace quorvault::qt
