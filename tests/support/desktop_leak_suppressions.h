#pragma once

// The desktop libraries keep allocations for the life of the process; leaks in the project's own
// code still fail a sanitizer run. The definition is the program's own: exactly one source of
// each test program and each host program includes this.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\nleak:libgtk-3.so\n"
         "leak:libgdk-3.so\nleak:libdbus-1.so\nleak:libfontconfig.so\nleak:libwebkit2gtk-4.1.so\n"
         "leak:libjavascriptcoregtk-4.1.so\nleak:libatk-bridge-2.0.so\nleak:libatspi.so\n";
}
