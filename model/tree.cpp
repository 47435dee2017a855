#include "model/tree.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "media/media_access.h"
#include "platform/text.h"

namespace tree {

WString MediaName(IFsMediaAccess* media) { return media != nullptr ? media->GetName() : WString(); }

bool IsMember(const IFsObject* object, const CFsFile* root) {
    for (const IFsObject* o = object; o != nullptr; o = o->GetParent()) {
        if (o == root) return true;
    }
    return false;
}

WString Suffixed(const WString& name, uint32_t n, bool isFolder) {
    WString suffix = u" (" + text::Decimal(n) + u")";
    size_t dot = name.rfind(u'.');
    if (isFolder || dot == WString::npos) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

namespace {

char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// True when `base` (a name up to its first dot, trailing spaces removed)
// names a device on Windows: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-COM9
// and LPT1-LPT9 (also with a superscript 1, 2 or 3), in any case.
bool IsDeviceName(const char16_t* base, size_t length) {
    if (length == 3) {
        static const char16_t* const kThree[] = {u"CON", u"PRN", u"AUX", u"NUL"};
        for (const char16_t* device : kThree) {
            if (UpperAscii(base[0]) == device[0] && UpperAscii(base[1]) == device[1] &&
                UpperAscii(base[2]) == device[2]) {
                return true;
            }
        }
        return false;
    }
    if (length == 4) {
        char16_t a = UpperAscii(base[0]), b = UpperAscii(base[1]), c = UpperAscii(base[2]), d = base[3];
        bool port = (a == u'C' && b == u'O' && c == u'M') || (a == u'L' && b == u'P' && c == u'T');
        return port && ((d >= u'1' && d <= u'9') || d == u'\u00B9' || d == u'\u00B2' || d == u'\u00B3');
    }
    if (length == 6 || length == 7) {
        WString upper;
        for (size_t i = 0; i < length; ++i) upper.push_back(UpperAscii(base[i]));
        return upper == u"CONIN$" || upper == u"CONOUT$";
    }
    return false;
}

}  // namespace

WString SafeName(WString name) {
    // Characters below 0x80 that no Windows file name may hold.
    static const struct Forbidden {
        bool ascii[128] = {};
        Forbidden() {
            for (int c = 0; c < 0x20; ++c) ascii[c] = true;
            for (char c : std::string("<>:\"/\\|?*")) ascii[static_cast<unsigned char>(c)] = true;
        }
    } kForbidden;
    // One pass over the name: forbidden characters become '_', and the
    // first dot is noted.
    const size_t length = name.size();
    size_t dot = WString::npos;
    for (size_t i = 0; i < length; ++i) {
        const char16_t c = name[i];
        if (c >= 0x80) continue;
        if (kForbidden.ascii[c]) {
            name[i] = u'_';
        } else if (c == u'.' && dot == WString::npos) {
            dot = i;
        }
    }
    // Windows drops dots and spaces at the end of a name: each becomes '_'
    // (a name of dots only, "." or "..", included). When the first dot is
    // among them, no dot is left.
    size_t end = length;
    for (; end > 0 && (name[end - 1] == u'.' || name[end - 1] == u' '); --end) name[end - 1] = u'_';
    if (dot != WString::npos && dot >= end) dot = WString::npos;
    // A device name, with any extension, gets '_' after its base: "NUL.txt"
    // becomes "NUL_.txt", "com1" becomes "com1_".
    size_t baseEnd = dot == WString::npos ? name.size() : dot;
    size_t base = baseEnd;
    while (base > 0 && name[base - 1] == u' ') --base;
    if (IsDeviceName(name.data(), base)) name.insert(base, 1, u'_');
    return name;
}

bool MarkUniqueIfHashesDiffer(CFsFile* folder, std::vector<uint64_t>& hashes) {
    // No two names hash alike ignoring case, so no two are equal ignoring
    // case: the common case, settled without folding copies of the names.
    // Equal hashes (equal names, or a rare collision) say nothing.
    //
    // The hashes go into an open-addressed table of at least twice as many
    // slots, kept behind them in the same vector: a value of 0 marks a free
    // slot, so the low bit of every hash is set. Two hashes that differ in
    // that bit alone then count as equal, which only sends the folder
    // through the full step.
    const size_t count = hashes.size();
    size_t slots = 16;
    int bits = 4;
    while (slots < 2 * count) {
        slots *= 2;
        ++bits;
    }
    hashes.resize(count + slots);
    std::fill(hashes.begin() + static_cast<std::ptrdiff_t>(count), hashes.end(), 0);
    uint64_t* table = hashes.data() + count;
    for (size_t i = 0; i < count; ++i) {
        const uint64_t value = hashes[i] | 1;
        size_t at = static_cast<size_t>((value * 0x9E3779B97F4A7C15ull) >> (64 - bits));
        for (; table[at] != 0; at = (at + 1) & (slots - 1)) {
            if (table[at] == value) return false;
        }
        table[at] = value;
    }
    folder->SetStatusBits(kStatusNamesUnique, true);
    return true;
}

void MakeNamesUnique(CFsFile* folder) {
    if (folder == nullptr || folder->HasStatus(kStatusNamesUnique)) return;
    std::vector<uint64_t> hashes;
    for (CFsFile* child = folder->FirstChild(); child != nullptr; child = child->NextSibling()) {
        hashes.push_back(platform::FoldedHash(child->Name()));
    }
    if (MarkUniqueIfHashesDiffer(folder, hashes)) return;
    std::unordered_map<WString, CFsFile*> holders;
    for (CFsFile* child = folder->FirstChild(); child != nullptr; child = child->NextSibling()) {
        WString key = platform::ToLower(child->Name());
        auto it = holders.find(key);
        if (it == holders.end()) {
            holders.emplace(key, child);
            continue;
        }
        CFsFile* holder = it->second;
        CFsFile* giver = child->IsErased() ? child : holder;
        bool folderName = giver->IsDirectory();
        uint32_t n = 1;
        WString suffixedKey = Suffixed(key, n, folderName);
        while (holders.count(suffixedKey) != 0) suffixedKey = Suffixed(key, ++n, folderName);
        giver->SetName(Suffixed(giver->Name(), n, folderName));
        if (giver != child) holders[key] = child;
        holders[suffixedKey] = giver;
    }
    folder->SetStatusBits(kStatusNamesUnique, true);
}

CFsFile* CChildIndex::Find(const CFsFile* folder, const WString& name) {
    if (name.empty()) return nullptr;
    size_t count = 0;
    for (CFsFile* c = folder->FirstChild(); c != nullptr && count < kIndexFrom; c = c->NextSibling()) ++count;
    if (count < kIndexFrom) return static_cast<CFsFile*>(folder->FindChild(name));
    auto it = folders_.find(folder);
    if (it == folders_.end()) {
        std::vector<Slot> slots;
        for (CFsFile* c = folder->FirstChild(); c != nullptr; c = c->NextSibling()) {
            slots.push_back(Slot{platform::FoldedHash(c->Name()), c});
        }
        std::stable_sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) { return a.hash < b.hash; });
        it = folders_.emplace(folder, std::move(slots)).first;
    }
    const std::vector<Slot>& slots = it->second;
    const uint64_t hash = platform::FoldedHash(name);
    auto at = std::lower_bound(slots.begin(), slots.end(), hash, [](const Slot& s, uint64_t h) { return s.hash < h; });
    for (; at != slots.end() && at->hash == hash; ++at) {
        if (platform::EqualsNoCase(at->child->Name(), name)) return at->child;
    }
    return nullptr;
}

CFsFile* FindByPath(CFsFile* root, const WString& path, const std::function<void(CFsFile*)>& prepare,
                    CChildIndex* index) {
    std::vector<WString> parts;
    WString current;
    for (char16_t c : path) {
        if (c == u'\\' || c == u'/') {
            if (!current.empty()) parts.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) parts.push_back(current);
    if (parts.empty() || !platform::EqualsNoCase(parts[0], root->Name())) return nullptr;
    CFsFile* object = root;
    for (size_t i = 1; i < parts.size(); ++i) {
        prepare(object);
        object = index != nullptr ? index->Find(object, parts[i]) : static_cast<CFsFile*>(object->FindChild(parts[i]));
        if (object == nullptr) return nullptr;
    }
    return object;
}

}  // namespace tree
