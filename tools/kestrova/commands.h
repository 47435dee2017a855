// The three commands of the tool. Each returns the program's exit status and
// writes one line per failure to standard error.
#pragma once

#include <string>
#include <vector>

#include "base/text.h"

#include "tools/kestrova/command_line.h"

namespace cli {

class PluginHost;
struct Entry;

enum ExitStatus : int {
    kExitOk = 0,
    kExitFailure = 1,
    kExitUsage = 2,
    kExitStopped = 130,
};

class ProgressBar;

// "kestrova: <message>" on standard error, clearing the progress bar first.
// Control characters in the message (names read from a volume) are escaped.
void ReportError(const std::string& message);
// The bar that ReportError clears; null for none.
void SetErrorBar(ProgressBar* bar);

// Scans the volume, then, when `path` is given, finds the item it names.
// On failure reports it and returns the exit status; 0 when all went well.
int ScanVolume(PluginHost& host);
int ScanAndResolve(PluginHost& host, const std::string& path, std::vector<WString>& base, Entry& entry,
                   bool& isRoot);

int RunList(const Options& options, PluginHost& host);
int RunGet(const Options& options, PluginHost& host);
int RunInfo(const Options& options, PluginHost& host);

}  // namespace cli
