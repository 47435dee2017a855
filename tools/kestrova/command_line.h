// The command line of the kestrova tool: one verb, its options and its
// operands. The option table here is the only list of options; the help text
// is made from it, so every option the parser accepts is documented.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

enum class Verb { Help, Version, List, Get, Info };

// Which verbs accept an option.
enum VerbMask : unsigned {
    kForList = 1u << 0,
    kForGet = 1u << 1,
    kForInfo = 1u << 2,
};

struct Options {
    Verb verb = Verb::Help;
    bool json = false;
    bool recursive = false;
    // ls: a timeline body file instead of the table.
    bool bodyfile = false;
    // ls: the condition and the files that took the clusters of each file.
    bool condition = false;
    // ls --only: the condition keys of the files to list; empty for all.
    std::vector<std::string> only;
    // ls -R, get: enter the folder of files found by content from the root.
    bool found = false;
    bool force = false;
    bool verbose = false;
    bool noProgress = false;
    // Unset: the user's stored setting stays in force for the run.
    std::optional<bool> smartRead;
    std::optional<bool> fileMatch;
    std::optional<bool> folderMatch;
    std::optional<bool> showExistingEmpty;
    std::optional<bool> showErasedEmpty;
    // The partition of a whole-disk IMAGE to read, from --partition N;
    // 0 when none was named (IMAGE@N is resolved when IMAGE is opened).
    uint32_t partition = 0;
    // get: the digest of the evidence lists ("sha256", "md5"); empty for none.
    std::string hash;
    std::string image;
    std::string path;
    std::string dest;
};

struct ParseResult {
    bool ok = false;
    // One line, without the program name, when `ok` is false.
    std::string error;
    Options options;
};

// Parses the arguments after the program name. Options may stand anywhere
// before "--"; everything after "--" is an operand, so that names which begin
// with '-' (erased 8.3 names do) can be given.
ParseResult ParseCommandLine(const std::vector<std::string>& args);

std::string HelpText();
std::string VersionText();

// Every long option of the table with its leading dashes, for tests and the
// manual's check.
std::vector<std::string> LongOptionNames();

}  // namespace cli
