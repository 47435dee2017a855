// What the parts of the test host share: text conversions, the log, the
// loaded plug-in and the shape of a script command.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/wfx.h"

namespace wfxhost {

std::string Utf8(const std::wstring& w);
std::wstring Wide(const std::string& s);
// Text in the system's ANSI code page; "(null)" for a null pointer.
std::wstring FromAnsi(const char* s);
std::string ToAnsi(const std::wstring& w);
// A plug-in's UTF-16 text; "(null)" for a null pointer.
std::wstring W(const wfx::WChar* s);

// One log line; the dialog watcher writes from its own thread.
void Out(const std::string& line);
// The thread whose lines wait while a dialog watcher runs.
void MarkMainThread();
// While a dialog watcher runs, the lines of the main thread wait, so that the
// watcher's lines come first and the two never mix.
void HoldMainLines(bool hold);

// A script line's arguments: separated by blanks, "double quotes" around
// arguments with blanks.
std::vector<std::string> Split(const std::string& line);

std::string Time(const FILETIME& ft);
// "-" for the plug-in's "no time" value.
std::string Time(const wfx::FileTime& t);
// A file time with its 100 ns units, so that a time off by less than a
// second shows.
std::string PreciseTime(const FILETIME& ft);

using Args = std::vector<std::string>;
// Argument `i` of a script line, empty when the line has fewer.
inline std::string Arg(const Args& a, size_t i) { return i < a.size() ? a[i] : std::string(); }
// Argument `i` as a number, `fallback` when the line has fewer.
inline int Number(const Args& a, size_t i, int fallback = 0) {
    return i < a.size() ? atoi(a[i].c_str()) : fallback;
}

struct Plugin {
    HMODULE module = nullptr;
    template <typename F>
    F Get(const char* name) {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
};

// A script command: its first word and what carries it out.
struct Command {
    const char* name;
    void (*run)(Plugin& plugin, const Args& args);
};

// The commands that call the plug-in, and those that show the system's own
// view (plugin_commands.cpp, system_commands.cpp).
const std::vector<Command>& PluginCommands();
const std::vector<Command>& SystemCommands();

}  // namespace wfxhost
