// The settings store without a registry: one text file,
//   $KESTROVA_CONFIG_DIR/settings.conf, or else
//   $XDG_CONFIG_HOME/kestrova/settings.conf, or else
//   ~/.config/kestrova/settings.conf,
// with one value per line, "name = type:data":
//   FAT.SmartRead = binary:01            (bytes in hexadecimal)
//   Language = sz:Deutsch.dll            (UTF-8 text)
//   Language = expand_sz:%HOME%/x.dll    (text with %NAME% references)
//   FAT.FileMatch = dword:00000001       (a 32-bit number)
// The file stands for the one key of the plug-in: it exists once saved.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text.h"
#include "platform/settings_store.h"

namespace platform {
namespace {

// Keeps named, typed values in memory and mirrors them to a text file. OpenSettingsKey picks the
// path and builds a FileKey, whose constructor parses the whole file into a map; Query then reads
// only that map, and Set changes it and rewrites the complete file. ParseValue and FormatValue are
// the two directions of the line format and have to change together. ExpandEnvironment stands
// apart from the store and works on any text.
std::string ConfigFolder() {
    if (const char* dir = std::getenv("KESTROVA_CONFIG_DIR"); dir != nullptr && *dir != 0) return dir;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != 0) {
        return std::string(xdg) + "/kestrova";
    }
    // A variable set to an empty string counts as unset in the two checks above. Without HOME the
    // path becomes relative to the current directory.
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : ".") + "/.config/kestrova";
}

std::string ConfigFile() { return ConfigFolder() + "/settings.conf"; }

struct Value {
    uint32_t type = kValueNone;
    std::vector<uint8_t> data;
};

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    size_t e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Text values are held in the stored byte form that callers of Query receive and are turned into
// UTF-8 only for the file; BytesText is the way back.
std::vector<uint8_t> TextBytes(const std::string& utf8) { return text::ToStoredBytes(text::FromUtf8(utf8)); }

std::string BytesText(const std::vector<uint8_t>& data) { return text::ToUtf8(text::FromStoredBytes(data)); }

bool ParseHex(const std::string& hex, std::vector<uint8_t>& out) {
    out.clear();
    std::string digits;
    for (char c : hex) {
        // Spaces and commas may separate the digits: "01, ff" becomes "01ff" and then the bytes 1
        // and 255.
        if (c != ' ' && c != ',') digits.push_back(c);
    }
    if (digits.size() % 2 != 0) return false;
    for (size_t i = 0; i < digits.size(); i += 2) {
        char* end = nullptr;
        std::string pair = digits.substr(i, 2);
        unsigned long v = std::strtoul(pair.c_str(), &end, 16);
        // Both characters must be consumed, otherwise the pair held something other than
        // hexadecimal digits. Bytes parsed before that stay in out, so the result counts only when
        // true is returned.
        if (end != pair.c_str() + 2) return false;
        out.push_back(static_cast<uint8_t>(v));
    }
    return true;
}

bool ParseValue(const std::string& typed, Value& value) {
    // Only the first colon separates type and data, so the text itself may contain colons.
    size_t colon = typed.find(':');
    if (colon == std::string::npos) return false;
    std::string type = typed.substr(0, colon), data = typed.substr(colon + 1);
    if (type == "sz" || type == "expand_sz") {
        value.type = type == "sz" ? kValueSz : kValueExpandSz;
        value.data = TextBytes(data);
        return true;
    }
    if (type == "binary") {
        value.type = kValueBinary;
        return ParseHex(data, value.data);
    }
    if (type == "dword") {
        char* end = nullptr;
        unsigned long v = std::strtoul(data.c_str(), &end, 16);
        if (end == data.c_str()) return false;
        value.type = kValueDword;
        // Stored lowest byte first: "dword:00000001" becomes 01 00 00 00. FormatValue walks the
        // bytes from index 3 down to print the number in reading order again.
        value.data = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                      static_cast<uint8_t>(v >> 24)};
        return true;
    }
    return false;
}

std::string FormatValue(const Value& value) {
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : value.data) {
        hex.push_back(kHex[b >> 4]);
        hex.push_back(kHex[b & 15]);
    }
    switch (value.type) {
        case kValueSz: return "sz:" + BytesText(value.data);
        case kValueExpandSz: return "expand_sz:" + BytesText(value.data);
        case kValueDword:
            if (value.data.size() == 4) {
                std::string be;
                for (int i = 3; i >= 0; --i) {
                    be.push_back(kHex[value.data[i] >> 4]);
                    be.push_back(kHex[value.data[i] & 15]);
                }
                return "dword:" + be;
            }
            // A dword that is not four bytes long, like any type without a case here, is written
            // as binary, so it comes back as kValueBinary when the file is read again.
            return "binary:" + hex;
        default: return "binary:" + hex;
    }
}

bool MakeFolders(const std::string& path) {
    // Starts at 1 so that the root slash of an absolute path does not yield an empty prefix. For
    // "/a/b" the folders made are "/a" and then "/a/b", parents first.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            std::string prefix = path.substr(0, pos);
            // An existing folder is the normal case and no error. New folders are open to their
            // owner only.
            if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    return true;
}

class FileKey : public ISettingsKey {
public:
    explicit FileKey(std::string path) : path_(std::move(path)) {
        // A file that cannot be opened simply leaves the map empty, which is how a store that has
        // not been saved yet starts.
        std::ifstream in(path_);
        std::string line;
        while (std::getline(in, line)) {
            line = Trim(line);
            if (line.empty() || line[0] == '#') continue;
            // The first equals sign ends the name, so a value may contain further ones but a name
            // may not.
            size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            Value value;
            if (ParseValue(Trim(line.substr(eq + 1)), value)) {
                // A repeated name keeps its last value. Comments and lines that fail to parse do
                // not enter the map, and since Write puts out only the map, the next Set removes
                // them from the file.
                values_[text::FromUtf8(Trim(line.substr(0, eq)))] = value;
            }
        }
    }

    bool Query(const std::u16string& name, uint32_t& type, std::vector<uint8_t>& data) override {
        auto it = values_.find(name);
        if (it == values_.end()) return false;
        type = it->second.type;
        data = it->second.data;
        return true;
    }

    bool Set(const std::u16string& name, uint32_t type, const std::vector<uint8_t>& data) override {
        // The map changes before the file does: if Write fails, Set returns false but Query on
        // this object already gives the new value.
        values_[name] = Value{type, data};
        return Write();
    }

private:
    // Written to a temporary file and renamed, so that a crash never leaves a
    // half-written store.
    bool Write() {
        size_t slash = path_.rfind('/');
        if (slash != std::string::npos && !MakeFolders(path_.substr(0, slash))) return false;
        // The temporary file lies in the same folder because rename replaces a file in one step
        // only within one file system.
        std::string temp = path_ + ".tmp";
        {
            std::ofstream out(temp, std::ios::trunc);
            if (!out) return false;
            out << "# Kestrova settings\n";
            for (const auto& entry : values_) out << text::ToUtf8(entry.first) << " = " << FormatValue(entry.second) << "\n";
            // Buffered data must reach the system before the check below; otherwise a full disk
            // could go unnoticed and the rename would replace a good file. The closing brace then
            // closes the stream before the rename.
            out.flush();
            if (!out) return false;
        }
        return std::rename(temp.c_str(), path_.c_str()) == 0;
    }

    std::string path_;
    std::map<std::u16string, Value> values_;
};

}  // namespace

std::unique_ptr<ISettingsKey> OpenSettingsKey(const std::u16string&, bool create) {
    std::string path = ConfigFile();
    // With create set, a key is returned even when there is no file; the file itself first appears
    // with a successful Set.
    if (!create && ::access(path.c_str(), F_OK) != 0) return nullptr;
    return std::make_unique<FileKey>(path);
}

std::u16string ExpandEnvironment(const std::u16string& textIn) {
    std::u16string out;
    size_t i = 0;
    while (i < textIn.size()) {
        size_t start = textIn.find(u'%', i);
        if (start == std::u16string::npos) break;
        size_t end = textIn.find(u'%', start + 1);
        // A percent sign without a partner ends the loop, and the rest is copied as it stands, so
        // "100%" is unchanged.
        if (end == std::u16string::npos) break;
        out += textIn.substr(i, start - i);
        std::string name = text::ToUtf8(textIn.substr(start + 1, end - start - 1));
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value != nullptr) {
            out += text::FromUtf8(value);
        } else {
            // Unknown names and the empty name in "%%" stay in the text with their percent signs.
            out += textIn.substr(start, end - start + 1);
        }
        // Continues after the closing sign, so an inserted value is not expanded again. With
        // HOME=/home/u, "%HOME%/x.dll" has end = 5, resumes at 6 and gives "/home/u/x.dll".
        i = end + 1;
    }
    out += textIn.substr(i);
    return out;
}

}  // namespace platform
