#pragma once

// The sign-in dialog over a Qt widget's window, Qt 5 or Qt 6, in one call. Header only: the host
// compiles it with its own Qt, and the library itself links no toolkit. Under the xcb platform
// the parent is the window's X11 id (winId()); under Wayland Qt exports no handle of its
// windows, so there is no parent there, nor on any other platform. The window's device pixel
// ratio goes with the parent text, so that the dialog is drawn at its scale.
//
//   quorvault::qt::ShowLoginDialog(this, OnResult, OnOpenUrl, &host);

#include <QGuiApplication>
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

}  // namespace detail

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
