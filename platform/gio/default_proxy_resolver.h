#pragma once

// GLib's default proxy resolver takes milliseconds to make, once per process: GIO loads its proxy
// modules and makes each until one says it serves this desktop, and libproxy's loads its proxy
// script runner, JavaScriptCore with it. A process that has GIO already has it made ahead, on a
// short thread of its own, so that the first request finds it made; the resolver is GLib's own
// either way, and so is every answer.
#include "platform/gio/gio_calls.h"

namespace platform::gio {

// Starts that thread when the process has GIO already and the resolver is not made or being made;
// a process without GIO loads it on its first lookup, not here. Returns at once; any thread.
void StartMakingDefaultProxyResolver();

// Returns once no thread is making the resolver, and joins the thread that made it.
void FinishMakingDefaultProxyResolver();

// GLib's default resolver, waiting for the thread that makes it when one runs.
GProxyResolver* DefaultProxyResolver(const GioCalls& gio);

}  // namespace platform::gio
