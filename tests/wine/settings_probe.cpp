// Drives the settings object on its own, so that the Wine tests can see what
// it writes to and reads from the registry of the prefix. Nothing in the
// plug-in's exported interface saves the settings yet; this program calls
// Save and Load directly, through the same code that the plug-in links.
//
//   settings_probe COMMAND...
//
// Commands run in order on one settings object:
//   new              a fresh object with the defaults
//   load             Load (reads the registry, applies the language)
//   save             Save
//   set NAME VALUE   sets a field: one of the five flag names (0 or 1) or
//                    Language (text)
//   print            one line per value: name, tab, value (Language in UTF-8)
//   text N           string N of the current resource source ("-" if empty)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/resource_text.h"
#include "base/text.h"
#include "settings/settings.h"

namespace {

void Out(const std::string& line) {
    std::string l = line + "\n";
    fwrite(l.data(), 1, l.size(), stdout);
    fflush(stdout);
}

WString FromWide(const wchar_t* s) { return WString(reinterpret_cast<const char16_t*>(s)); }

struct Flag {
    const char* name;
    uint8_t CPluginSettings::*field;
};

const Flag kFlags[] = {
    {"ShowExistingEmptyFolders", &CPluginSettings::showExistingEmptyFolders},
    {"ShowErasedEmptyFolders", &CPluginSettings::showErasedEmptyFolders},
    {"FAT.FileMatch", &CPluginSettings::fatFileMatch},
    {"FAT.FolderMatch", &CPluginSettings::fatFolderMatch},
    {"FAT.SmartRead", &CPluginSettings::fatSmartRead},
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    auto settings = std::make_unique<CPluginSettings>();
    for (int i = 1; i < argc; ++i) {
        std::string cmd = text::ToUtf8(FromWide(argv[i]));
        if (cmd == "new") {
            settings = std::make_unique<CPluginSettings>();
        } else if (cmd == "load") {
            settings->Load(nullptr);
        } else if (cmd == "save") {
            settings->Save(nullptr);
        } else if (cmd == "print") {
            for (const Flag& flag : kFlags) {
                Out(std::string(flag.name) + "\t" + std::to_string((*settings).*flag.field));
            }
            Out("Language\t" + text::ToUtf8(settings->language));
        } else if (cmd == "set" && i + 2 < argc) {
            std::string name = text::ToUtf8(FromWide(argv[i + 1]));
            WString value = FromWide(argv[i + 2]);
            i += 2;
            bool known = false;
            if (name == "Language") {
                settings->language = value;
                known = true;
            }
            for (const Flag& flag : kFlags) {
                if (name == flag.name) {
                    (*settings).*flag.field = static_cast<uint8_t>(std::atoi(text::ToUtf8(value).c_str()));
                    known = true;
                }
            }
            if (!known) {
                Out("unknown-value\t" + name);
                return 2;
            }
        } else if (cmd == "text" && i + 1 < argc) {
            uint32_t id = static_cast<uint32_t>(std::atoi(text::ToUtf8(FromWide(argv[++i])).c_str()));
            WString t = LoadText(id);
            Out("text\t" + std::to_string(id) + "\t" + (t.empty() ? std::string("-") : text::ToUtf8(t)));
        } else {
            Out("unknown-command\t" + cmd);
            return 2;
        }
    }
    return 0;
}
