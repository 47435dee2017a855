/*
 * Turns the arguments after the program name into a verb, option settings and operands, or into a
 * one-line error, and builds the help and version texts. One static table drives the work: the
 * parser looks options up in it, checks them against the verb's bit and lets the entry's function
 * write into Options, while the help text and the list of long names walk the same table. The verb
 * has to be known before any option is read, because it decides which entries are accepted.
 * Operands are collected on the way and checked only after the last argument, as are conflicts
 * between options. Nothing here opens a file or keeps state between calls.
 */
#include "tools/kestrova/command_line.h"

#include <cstring>

#include "model/condition.h"
#include "resources/version.h"

namespace cli {
namespace {

// An entry is either a plain switch, with `apply` set, or an option with a value, with
// `valueName`, `applyValue` and `valueKind` all set; `valueName` is what the parser tests to tell
// them apart. An entry with a value must keep `shortName` 0, because the path for short options
// calls `apply` without that test.
struct OptionSpec {
    const char* longName;  // without the dashes
    char shortName;        // 0 when there is none
    // VerbMask bits. The parser refuses the option for a verb whose bit is missing, and the help
    // text prints the same set in brackets.
    unsigned verbs;
    const char* help;
    // Null in entries that take a value; the parser leaves the loop round for those before it
    // would call this.
    void (*apply)(Options&);
    // Options that take a value: its name in the help text, and the function
    // that stores it (false when the value is not acceptable).
    const char* valueName = nullptr;
    // On false the parser appends `valueKind` to its error line, so an entry that sets this must
    // set that text too.
    bool (*applyValue)(Options&, const std::string&) = nullptr;
    // What an unacceptable value is not, for the error line.
    const char* valueKind = nullptr;
};

// A partition number: 1 to 9999, decimal digits only.
bool ApplyPartition(Options& options, const std::string& value) {
    // The checks come before std::stoul because it throws on text without digits and accepts signs
    // and leading blanks. Four digits at most also rule out overflow: "0012" gives 12, while
    // "12345", "+5" and "" are refused.
    if (value.empty() || value.size() > 4 || value.find_first_not_of("0123456789") != std::string::npos) return false;
    uint32_t number = static_cast<uint32_t>(std::stoul(value));
    // 0 in Options::partition means that no partition was named, so "0" or "0000" must not be
    // stored as a choice.
    if (number == 0) return false;
    options.partition = number;
    return true;
}

// A digest for the evidence lists.
bool ApplyHash(Options& options, const std::string& value) {
    // The comparison is exact, so "SHA256" is refused. Later code can rely on Options::hash being
    // empty or one of these two spellings.
    if (value != "sha256" && value != "md5") return false;
    options.hash = value;
    return true;
}

// A list of condition keys joined by commas: "good,unknown".
bool ApplyOnly(Options& options, const std::string& value) {
    // Keys are gathered here and stored only when every one was accepted, so a bad list leaves
    // `options` untouched.
    std::vector<std::string> keys;
    size_t start = 0;
    for (;;) {
        const size_t comma = value.find(',', start);
        // For "good,unknown" the first round finds the comma at 4 and takes "good"; the next
        // starts at 5, finds no comma and takes the rest. After a trailing comma `start` equals
        // the length, which substr allows: it yields an empty key that goes through the same
        // check.
        const std::string key = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Only the yes or no of the lookup matters here; the list keeps the key's text, not the
        // condition it stands for.
        FileCondition ignored;
        if (!ConditionFromKey(key, ignored)) return false;
        keys.push_back(key);
        // The test stands after the push so that the last key, which has no comma behind it, is
        // kept as well.
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // Assigns instead of appending: when --only is given twice, the second list replaces the
    // first.
    options.only = keys;
    options.condition = true;
    return true;
}

// The order of the entries is the order of the help lines. The lambdas capture nothing, which is
// what lets them convert to plain function pointers. Opposite switches write the same
// std::optional, so the last one given wins: "--smart --standard" leaves smartRead false, and
// giving neither leaves it unset. Long names must be unique, since the lookup stops at the first
// match.
const OptionSpec kOptions[] = {
    {"json", 0, kForList | kForInfo, "print JSON, one object per line", [](Options& o) { o.json = true; }},
    {"recursive", 'R', kForList, "list the folders below PATH too", [](Options& o) { o.recursive = true; }},
    {"bodyfile", 0, kForList, "print a timeline body file (mactime -b reads it)", [](Options& o) { o.bodyfile = true; }},
    {"condition", 0, kForList, "add each file's condition and the live files that took its clusters",
     [](Options& o) { o.condition = true; }},
    {"only", 0, kForList, "list only files in these conditions (implies --condition)", nullptr, "LIST", ApplyOnly,
     "a list of conditions (good, other, unknown, zeroed, overwritten, empty) joined by commas"},
    {"found", 0, kForList | kForGet,
     "enter the folder of files found by content (the search of free space) when listing or recovering a tree",
     [](Options& o) { o.found = true; }},
    {"force", 0, kForGet, "overwrite existing destination files", [](Options& o) { o.force = true; }},
    {"verbose", 'v', kForGet, "print each recovered file and a summary", [](Options& o) { o.verbose = true; }},
    {"smart", 0, kForList | kForGet | kForInfo,
     "smart recovery: read an erased file's clusters skipping those in use", [](Options& o) { o.smartRead = true; }},
    {"standard", 0, kForList | kForGet | kForInfo,
     "standard recovery: read an erased file's clusters one after another", [](Options& o) { o.smartRead = false; }},
    {"file-match", 0, kForList | kForGet | kForInfo,
     "FAT file-type matching: look for a lost FAT32 start cluster by the file's type",
     [](Options& o) { o.fileMatch = true; }},
    {"no-file-match", 0, kForList | kForGet | kForInfo, "no FAT file-type matching",
     [](Options& o) { o.fileMatch = false; }},
    {"folder-match", 0, kForList | kForGet | kForInfo,
     "FAT directory matching: open an erased folder only when its first cluster begins with \".\" and \"..\"",
     [](Options& o) { o.folderMatch = true; }},
    {"no-folder-match", 0, kForList | kForGet | kForInfo,
     "no FAT directory matching: open every erased folder, whatever its first cluster holds",
     [](Options& o) { o.folderMatch = false; }},
    {"hide-existing-empty", 0, kForList | kForGet, "hide existing folders that hold no erased files",
     [](Options& o) { o.showExistingEmpty = false; }},
    {"show-existing-empty", 0, kForList | kForGet, "show existing folders that hold no erased files",
     [](Options& o) { o.showExistingEmpty = true; }},
    {"hide-erased-empty", 0, kForList | kForGet, "hide erased folders that hold no erased files",
     [](Options& o) { o.showErasedEmpty = false; }},
    {"show-erased-empty", 0, kForList | kForGet, "show erased folders that hold no erased files",
     [](Options& o) { o.showErasedEmpty = true; }},
    {"no-progress", 0, kForList | kForGet | kForInfo, "never draw the progress bar",
     [](Options& o) { o.noProgress = true; }},
    {"partition", 0, kForList | kForGet | kForInfo,
     "read partition N of a whole-disk IMAGE (as IMAGE@N does)", nullptr, "N", ApplyPartition,
     "a partition number (1 or more)"},
    {"hash", 0, kForGet, "write evidence lists of the recovered files with digest ALGO (sha256 or md5)", nullptr,
     "ALGO", ApplyHash, "sha256 or md5"},
};

// The names match the words the parser accepts as commands; error lines and the verb lists in the
// help text use them. Help and Version have no name here because they accept no options.
const char* VerbName(Verb verb) {
    switch (verb) {
        case Verb::List: return "ls";
        case Verb::Get: return "get";
        case Verb::Info: return "info";
        default: return "";
    }
}

// The 0 for other verbs shares no bit with an entry, so every option would be refused for them.
unsigned MaskOf(Verb verb) {
    switch (verb) {
        case Verb::List: return kForList;
        case Verb::Get: return kForGet;
        case Verb::Info: return kForInfo;
        default: return 0;
    }
}

// Matches the whole name without its dashes; abbreviations such as "rec" find nothing. The pointer
// leads into the static table, so it stays valid and is not to be freed.
const OptionSpec* FindLong(const std::string& name) {
    for (const OptionSpec& spec : kOptions) {
        if (name == spec.longName) return &spec;
    }
    return nullptr;
}

const OptionSpec* FindShort(char name) {
    for (const OptionSpec& spec : kOptions) {
        // Entries without a short name hold 0. Without the first test a NUL character inside an
        // argument would match the first of them.
        if (spec.shortName != 0 && spec.shortName == name) return &spec;
    }
    return nullptr;
}

// Starts from a fresh result, whose `ok` is false by default, so options already applied before
// the error do not reach the caller.
ParseResult Fail(const std::string& message) {
    ParseResult result;
    result.error = message;
    return result;
}

}  // namespace

// Works left to right in one pass and stops at the first error, so of several mistakes only the
// first is reported. `ok` becomes true only at the exits for help and version and after the last
// check.
ParseResult ParseCommandLine(const std::vector<std::string>& args) {
    ParseResult result;
    Options& options = result.options;
    if (args.empty()) return Fail("no command given (try 'kestrova --help')");

    const std::string& first = args[0];
    // Help and version end the parse at once; whatever follows them is not looked at.
    if (first == "-h" || first == "--help" || first == "help") {
        options.verb = Verb::Help;
        result.ok = true;
        return result;
    }
    // Recognised only in first place. It is not in the option table, so after a verb it is
    // reported as an unknown option.
    if (first == "--version") {
        options.verb = Verb::Version;
        result.ok = true;
        return result;
    }
    if (first == "ls") {
        options.verb = Verb::List;
    } else if (first == "get") {
        options.verb = Verb::Get;
    } else if (first == "info") {
        options.verb = Verb::Info;
    } else if (!first.empty() && first[0] == '-') {
        return Fail("unknown option '" + first + "' before the command (try 'kestrova --help')");
    } else {
        return Fail("unknown command '" + first + "' (try 'kestrova --help')");
    }

    // Held as a std::string so that the messages below can join it to literals with +.
    const std::string verbName = VerbName(options.verb);
    const unsigned mask = MaskOf(options.verb);
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and an empty argument count as operands, being shorter than two characters.
        // After "--" everything does, a second "--" included. Without it, "-EPORT.TXT" is taken
        // for a bundle of short options and fails at 'E'.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Has to come before the table lookup, which does not know these names. It wins over
        // anything wrong later in the line, but an error in an earlier argument has already
        // returned. Only a separate -h counts; inside a bundle such as -Rh it is unknown.
        if (arg == "--help" || arg == "-h") {
            options.verb = Verb::Help;
            result.ok = true;
            return result;
        }
        // The switches named by this one argument: one for a long option, one per letter for a
        // bundle.
        std::vector<const OptionSpec*> specs;
        if (arg[1] == '-') {
            std::string name = arg.substr(2);
            std::optional<std::string> value;
            // Splits at the first '=', so a value may itself contain one. The value is cut out
            // before `name` is shortened, as both come from the same string. "--hash=" gives an
            // empty value, which differs from no value: it goes to ApplyHash and is refused there,
            // and the next argument is not used.
            if (name.find('=') != std::string::npos) {
                value = name.substr(name.find('=') + 1);
                name = name.substr(0, name.find('='));
            }
            const OptionSpec* spec = FindLong(name);
            if (spec == nullptr) {
                return Fail("unknown option '" + arg + "' (a name that begins with '-' goes after '--')");
            }
            if (spec->valueName == nullptr && value) return Fail("option '--" + name + "' takes no value");
            if (spec->valueName != nullptr) {
                // Tested before a value is looked for, so "info --hash" is told that the option
                // does not apply, not that a value is missing.
                if ((spec->verbs & mask) == 0) {
                    return Fail("option '--" + name + "' does not apply to '" + verbName + "'");
                }
                if (!value) {
                    // The next argument is taken as the value whatever it looks like, even "--" or
                    // another option; the entry's own check then judges it. The ++i keeps the loop
                    // from reading it again as an operand.
                    if (i + 1 >= args.size()) return Fail("option '--" + name + "' needs a value " + spec->valueName);
                    value = args[++i];
                }
                if (!spec->applyValue(options, *value)) {
                    return Fail("option '--" + name + "': '" + *value + "' is not " + spec->valueKind);
                }
                // The value is stored, and `apply` is null for this entry, so the loop over
                // `specs` must not see it.
                continue;
            }
            specs.push_back(spec);
        } else {
            // Bundled short options, as in -Rv.
            for (size_t k = 1; k < arg.size(); ++k) {
                const OptionSpec* spec = FindShort(arg[k]);
                if (spec == nullptr) {
                    return Fail("unknown option '-" + std::string(1, arg[k]) + "' in '" + arg +
                                "' (a name that begins with '-' goes after '--')");
                }
                specs.push_back(spec);
            }
        }
        // With "ls -Rv", R is applied and v then refused, since only get accepts it; Fail drops
        // the R with the rest. The message gives the long name even when the short one was typed.
        for (const OptionSpec* spec : specs) {
            if ((spec->verbs & mask) == 0) {
                return Fail("option '--" + std::string(spec->longName) + "' does not apply to '" + verbName + "'");
            }
            spec->apply(options);
        }
    }

    // get needs exactly three operands, since leaving one out would make it unclear which is
    // missing; ls and info take an image and, if wanted, a path.
    size_t least = options.verb == Verb::Get ? 3 : 1;
    size_t most = options.verb == Verb::Get ? 3 : 2;
    const char* synopsis = options.verb == Verb::Get ? "IMAGE PATH DEST" : "IMAGE [PATH]";
    if (operands.size() < least) {
        return Fail("'" + verbName + "' needs " + synopsis + " (try 'kestrova --help')");
    }
    if (operands.size() > most) {
        // operands[most] is the first one too many, and the size test guarantees that it exists.
        // For "ls a b c", `most` is 2 and the message names "c".
        return Fail("'" + verbName + "' takes " + synopsis + "; unexpected '" + operands[most] + "'");
    }
    // A std::string can carry a NUL, but a C string made from it ends there, so the name opened
    // could differ from the one given.
    for (const std::string& operand : operands) {
        if (operand.find('\0') != std::string::npos) return Fail("an operand holds a NUL character");
    }
    // Safe to index, as at least one operand was required above. A PATH left out stays empty, and
    // an empty PATH is accepted for every verb, unlike IMAGE and DEST.
    options.image = operands[0];
    if (operands.size() > 1) options.path = operands[1];
    if (operands.size() > 2) options.dest = operands[2];
    if (options.image.empty()) return Fail("IMAGE is empty");
    if (options.verb == Verb::Get && options.dest.empty()) return Fail("DEST is empty");
    // Checked after the loop so that the order of the two options does not matter. Only ls accepts
    // --bodyfile, so the other verbs cannot get here with it set.
    if (options.bodyfile && options.json) return Fail("--bodyfile and --json cannot be combined");
    result.ok = true;
    return result;
}

// The first two names are added by hand because the parser handles them outside the table. Short
// names are not included.
std::vector<std::string> LongOptionNames() {
    std::vector<std::string> names = {"--help", "--version"};
    for (const OptionSpec& spec : kOptions) names.push_back(std::string("--") + spec.longName);
    return names;
}

std::string VersionText() { return std::string("kestrova ") + KESTROVA_VERSION + "\n"; }

// Joins a fixed opening, one line per table entry and a fixed ending. A new option gets its line
// by itself, but the prose about commands, conditions and digests is written by hand and has to be
// kept in step with the parser.
std::string HelpText() {
    std::string text =
        "Usage:\n"
        "  kestrova ls   [OPTIONS] IMAGE[@N] [PATH]\n"
        "  kestrova get  [OPTIONS] IMAGE[@N] PATH DEST\n"
        "  kestrova info [OPTIONS] IMAGE[@N] [PATH]\n"
        "  kestrova --help | --version\n"
        "\n"
        "Lists and recovers erased files of a FAT12, FAT16, FAT32, exFAT or NTFS volume,\n"
        "read from IMAGE: a volume image file or a block device such as /dev/sdb1,\n"
        "or a whole disk (an image of one, or a device such as /dev/sdb) with an\n"
        "MBR or GPT partition table. IMAGE is only ever read.\n"
        "\n"
        "Commands:\n"
        "  ls    list what the folder PATH shows: erased files, the folders that\n"
        "        lead to them and, as the display options say, folders without\n"
        "        erased files; sorted by name. The table shows status (erased or\n"
        "        exists), attributes (R read-only, H hidden, S system, D folder,\n"
        "        A archive), size in bytes, damage (the share of an erased file's\n"
        "        clusters now in use, '-' where none applies) and the modified,\n"
        "        created and accessed times. --condition adds CONDITION, what the\n"
        "        clusters standard recovery reads hold now (good: the first fits the\n"
        "        extension's signature; other: it does not, or holds another type's;\n"
        "        unknown: no signature for the extension; zeroed: all zero, as TRIM\n"
        "        leaves them; overwritten: damage 100; empty: size 0), and TAKEN BY\n"
        "        after the name, the live files that now own some of those clusters.\n"
        "        --only good,unknown lists just the files in those conditions.\n"
        "        With --json each entry is one object with the keys path, name, dir,\n"
        "        erased, size, attributes, created, modified, accessed, damage (null\n"
        "        where none applies) and, with --condition, condition (null where\n"
        "        none applies) and taken_by (a list of paths as ls shows them);\n"
        "        a time is YYYY-MM-DDTHH:MM:SS as the volume records it (FAT: local\n"
        "        time, NTFS: UTC), or null when none is known.\n"
        "  get   recover the file PATH into the local file DEST (into DEST/NAME when\n"
        "        DEST is a folder). For a folder PATH, recreate it as DEST/NAME and\n"
        "        recover every erased file below it; for the volume root (PATH \"/\")\n"
        "        recover everything into DEST. When the volume offers several\n"
        "        readings of one file, the further ones are written beside it as\n"
        "        NAME_variant_001 and so on. An erased file of size 0 is recreated\n"
        "        empty. Existing files are kept unless --force is given. DEST must\n"
        "        not lie on the device that IMAGE is.\n"
        "  info  without PATH: the volume's record (file system, label, serial,\n"
        "        geometry, capacity; NTFS: version, record sizes, MFT mirror start).\n"
        "        With PATH: the item's record (status, times, size, FAT start\n"
        "        cluster or NTFS MFT record and compressed size, clusters, cluster\n"
        "        size, damage in percent and the cluster map: '#' a cluster used by\n"
        "        existing data, '.' free).\n"
        "        --json gives one object; its map is a string of 0 and 1, one per\n"
        "        cluster, 1 = used by existing data; damage is null when none applies.\n"
        "\n"
        "PATH is a path inside the volume as ls shows it, with '/' or '\\' between\n"
        "names and no drive part (Docs/report.txt); names compare ignoring case.\n"
        "Omitted, or \"/\": the volume root. '--' ends the options: erased 8.3 names\n"
        "begin with '-', so write: kestrova get -- IMAGE -EPORT.TXT out.txt\n"
        "\n"
        "Containers: IMAGE may be an EWF image (disk.E01, its segment files\n"
        "disk.E02... found beside it), a VHD or VHDX (a differencing disk's parent\n"
        "beside it), a VMDK (its extent files beside it), a QCOW2 image, or the\n"
        "first piece of a split image (disk.001 or disk.aa); each is recognised by\n"
        "its content and read as the disk it holds. 'kestrova info' names the\n"
        "container and EWF's acquisition record above the volume.\n"
        "\n"
        "Found by content: the root of every volume holds the folder\n"
        "\"## Found by content\": files whose entries are gone but whose content\n"
        "still lies in free clusters, one folder per type (jpg, pdf, ...), each file\n"
        "named by its start sector (0000123456.jpg). Naming the folder or a path in\n"
        "it runs the search of free space; 'ls -R' and 'get' from the root enter it\n"
        "only with --found. A file whose format check failed is listed under a\n"
        "type folder ending in .broken.\n"
        "\n"
        "Timelines and evidence: 'ls -R --bodyfile' prints the body file that\n"
        "'mactime -b' reads (erased items marked \"(deleted)\"). 'get --hash\n"
        "sha256' (or md5) writes kestrova.sha256, which 'sha256sum -c' checks in\n"
        "the folder the files were written to, and kestrova.sha256.jsonl, one JSON\n"
        "record per file (path, size, times, damage, condition, complete, digest).\n"
        "\n"
        "Whole disks: 'kestrova info IMAGE' with no PATH and no partition number\n"
        "prints the partition table (number, first sector, sectors, size, type, the\n"
        "file system found inside and its label, and any faults found in the table;\n"
        "--json gives one object with a \"partitions\" list). IMAGE@N or\n"
        "--partition N reads partition N (MBR: 1-4 primary, 5 on logical; GPT: the\n"
        "entry's number); when a file whose name ends in @N exists, it is meant.\n"
        "Without a number, a disk with exactly one FAT, exFAT or NTFS partition reads\n"
        "that one; with several, the tool stops and names them. The GPT header\n"
        "and entry checksums are checked; when the primary header is damaged the\n"
        "backup header at the end of the disk is used. A partition that runs\n"
        "past the end of the disk (a cut-short image) is read up to the end.\n"
        "\n"
        "Options (the recovery and display options override the stored settings for\n"
        "this run only; the stored settings are never changed):\n";
    for (const OptionSpec& spec : kOptions) {
        std::string left = "  ";
        // Four characters either way, "-R, " or blanks, so that the long names start in the same
        // column.
        left += spec.shortName != 0 ? std::string("-") + spec.shortName + ", " : std::string("    ");
        left += std::string("--") + spec.longName;
        if (spec.valueName != nullptr) left += std::string(" ") + spec.valueName;
        // Pads the left part to 26 characters. "--json" comes to 12 and gets 14 blanks;
        // "--hide-existing-empty" comes to 27, so it gets two blanks instead and its help text
        // starts further right.
        if (left.size() < 26) left.append(26 - left.size(), ' ');
        else left += "  ";
        std::string verbs;
        for (Verb verb : {Verb::List, Verb::Get, Verb::Info}) {
            // Adds a comma before every name but the first: an entry for kForList | kForGet ends
            // in "[ls,get]".
            if (spec.verbs & MaskOf(verb)) verbs += std::string(verbs.empty() ? "" : ",") + VerbName(verb);
        }
        text += left + spec.help + " [" + verbs + "]\n";
    }
    // These two lines are written out because neither option has a table entry for the loop to
    // print.
    text +=
        "  -h, --help                show this text\n"
        "      --version             show the version\n"
        "\n"
        "A scan or recovery that runs longer than about a second draws a progress\n"
        "bar on standard error when it is a terminal. Ctrl-C stops the operation\n"
        "cleanly; a partly recovered file stays as far as it was written.\n"
        "\n"
        "Exit status: 0 success; 1 a failure (one line per failure on standard\n"
        "error); 2 a usage error; 130 stopped by Ctrl-C.\n"
        "\n"
        "Environment: KESTROVA_CONFIG_DIR names the folder of the stored settings\n"
        "(default $XDG_CONFIG_HOME/kestrova or ~/.config/kestrova).\n";
    return text;
}

}  // namespace cli
