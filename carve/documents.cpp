// Documents and databases: PDF, ZIP and the formats built on it, OLE2
// compound files, SQLite.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "carve/measurers.h"

namespace carve {

namespace {

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// "D:YYYYMMDDHHmmSSOHH'mm'" with every part after the year optional.
bool ParsePdfDate(const uint8_t* p, size_t n, int64_t& out) {
    size_t i = 0;
    while (i < n && (p[i] == ' ' || p[i] == '\r' || p[i] == '\n')) ++i;
    if (i >= n || p[i] != '(') return false;
    ++i;
    if (i + 2 <= n && p[i] == 'D' && p[i + 1] == ':') i += 2;
    int fields[6] = {0, 1, 1, 0, 0, 0};
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    for (int f = 0; f < 6; ++f) {
        if (i + widths[f] > n || !IsDigit(p[i])) {
            if (f == 0) return false;
            break;
        }
        int v = 0;
        for (int k = 0; k < widths[f]; ++k, ++i) {
            if (!IsDigit(p[i])) return false;
            v = v * 10 + (p[i] - '0');
        }
        fields[f] = v;
    }
    int64_t t = 0;
    if (!CivilToUnix(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], t)) return false;
    // The zone: Z, or +HH'mm' / -HH'mm' east or west of UTC.
    if (i < n && (p[i] == '+' || p[i] == '-') && i + 3 <= n && IsDigit(p[i + 1]) && IsDigit(p[i + 2])) {
        const int sign = p[i] == '+' ? 1 : -1;
        int64_t offset = ((p[i + 1] - '0') * 10 + (p[i + 2] - '0')) * 3600;
        if (i + 6 <= n && p[i + 3] == '\'' && IsDigit(p[i + 4]) && IsDigit(p[i + 5]))
            offset += ((p[i + 4] - '0') * 10 + (p[i + 5] - '0')) * 60;
        t -= sign * offset;
    }
    out = t;
    return true;
}

// After a %%EOF and its line end: whether the bytes that follow continue the
// document (an incremental update starts with an object or a cross-reference
// section) rather than being whatever lay there before.
bool UpdateFollows(Reader& r, uint64_t pos) {
    for (int i = 0; i < 64; ++i, ++pos) {
        const uint8_t* c = r.Peek(pos, 1);
        if (!c) return false;
        if (*c == ' ' || *c == '\r' || *c == '\n' || *c == '\t' || *c == '\f' || *c == 0) continue;
        if (IsDigit(*c)) {
            // "N G obj"
            const uint8_t* line = r.Peek(pos, 24);
            if (!line) return false;
            static const char kObj[] = "obj";
            return std::search(line, line + 24, kObj, kObj + 3) != line + 24;
        }
        const uint8_t* x = r.Peek(pos, 4);
        return x && std::memcmp(x, "xref", 4) == 0;
    }
    return false;
}

}  // namespace

// To the %%EOF that closes the last incremental update. A linearized file
// has a %%EOF after its first-page section too; objects follow it, so it is
// passed like an update's.
Measured MeasurePdf(Reader& r) {
    const uint8_t* h = r.Peek(0, 8);
    if (!h || std::memcmp(h, "%PDF-", 5) != 0 || !IsDigit(h[5]) || h[6] != '.' || !IsDigit(h[7])) return NotThis();
    uint64_t pos = 8;
    uint64_t lastObject = 0;
    Measured time;
    for (;;) {  // pos moves forward every turn
        const uint8_t* data = nullptr;
        const size_t n = r.Chunk(pos, data);
        if (n == 0) break;
        size_t i = 0;
        while (i < n && data[i] != '%' && data[i] != '/' && data[i] != 'j') ++i;
        pos += i;
        if (i == n) continue;
        const uint8_t c = data[i];
        if (c == 'j') {
            const uint8_t* word = pos >= 5 ? r.Peek(pos - 5, 6) : nullptr;
            if (word && std::memcmp(word, "endobj", 6) == 0) lastObject = pos + 1;
            ++pos;
            continue;
        }
        if (c == '/') {
            const uint8_t* key = r.Peek(pos, 13);
            // The last Info written (an update's) is the one that holds.
            if (key && std::memcmp(key, "/CreationDate", 13) == 0) {
                const uint8_t* value = r.Peek(pos + 13, 32);
                int64_t t = 0;
                if (value && ParsePdfDate(value, 32, t)) {
                    time.hasTime = true;
                    time.time = t;
                }
            }
            ++pos;
            continue;
        }
        const uint8_t* mark = r.Peek(pos, 5);
        if (!mark || std::memcmp(mark, "%%EOF", 5) != 0) {
            ++pos;
            continue;
        }
        uint64_t end = pos + 5;
        const uint8_t* eol = r.Peek(end, 1);
        if (eol && *eol == '\r') {
            ++end;
            eol = r.Peek(end, 1);
        }
        if (eol && *eol == '\n') ++end;
        if (!UpdateFollows(r, end)) {
            Measured m = Whole(end, "pdf");
            m.hasTime = time.hasTime;
            m.time = time.time;
            return m;
        }
        pos = end;
    }
    return Broken(std::max<uint64_t>(lastObject, 8), "pdf");
}

namespace {

const char* ZipExtensionFromMimetype(const uint8_t* text, size_t n) {
    const std::string_view t(reinterpret_cast<const char*>(text), n);
    if (t == "application/vnd.oasis.opendocument.text") return "odt";
    if (t == "application/vnd.oasis.opendocument.spreadsheet") return "ods";
    if (t == "application/vnd.oasis.opendocument.presentation") return "odp";
    if (t == "application/vnd.oasis.opendocument.graphics") return "odg";
    if (t == "application/epub+zip") return "epub";
    return nullptr;
}

struct ZipNames {
    bool contentTypes = false;
    const char* office = nullptr;
    bool manifest = false;
    bool android = false;

    void See(std::string_view name) {
        auto starts = [&](std::string_view prefix) { return name.substr(0, prefix.size()) == prefix; };
        if (name == "[Content_Types].xml") contentTypes = true;
        else if (!office && starts("word/")) office = "docx";
        else if (!office && starts("xl/")) office = "xlsx";
        else if (!office && starts("ppt/")) office = "pptx";
        else if (!office && starts("visio/")) office = "vsdx";
        else if (name == "META-INF/MANIFEST.MF") manifest = true;
        else if (name == "AndroidManifest.xml" || name == "classes.dex") android = true;
    }
    const char* Extension() const {
        if (contentTypes && office) return office;
        if (android) return "apk";
        if (manifest) return "jar";
        return "zip";
    }
};

// The plausible end of a ZIP whose directory cannot be found: local entries
// followed while their sizes are stated in their headers.
uint64_t ZipLocalEnd(Reader& r) {
    uint64_t pos = 0;
    for (;;) {  // each entry moves pos by at least 30 bytes
        const uint8_t* e = r.Peek(pos, 30);
        if (!e || std::memcmp(e, "PK\3\4", 4) != 0) return pos;
        if ((Le16(e + 6) & 8) || Le32(e + 18) == 0xFFFFFFFFu) return pos;
        uint64_t end = 0;
        if (!EndWithin(pos, 30ull + Le16(e + 26) + Le16(e + 28) + Le32(e + 18), r.Limit(), end)) return pos;
        pos = end;
    }
}

}  // namespace

// The end-of-central-directory record is found by its signature where the
// directory it names (offset and size, ZIP64 too) ends exactly at it; the
// directory's entries are then walked and counted, and the first must point
// at the local header at offset 0.
Measured MeasureZip(Reader& r) {
    const uint8_t* first = r.Peek(0, 30);
    if (!first || std::memcmp(first, "PK\3\4", 4) != 0) return NotThis();
    const char* extension = nullptr;
    {
        const uint16_t nameLength = Le16(first + 26);
        const uint16_t extraLength = Le16(first + 28);
        const uint32_t stored = Le32(first + 18);
        const uint8_t* name = r.Peek(30, 8);
        if (name && nameLength == 8 && std::memcmp(name, "mimetype", 8) == 0 && Le16(first + 8) == 0 && stored <= 80) {
            const uint8_t* text = r.Peek(30ull + nameLength + extraLength, stored);
            if (text) extension = ZipExtensionFromMimetype(text, stored);
        }
    }
    uint64_t pos = 30;
    for (;;) {  // pos moves forward every turn
        const uint8_t* data = nullptr;
        const size_t n = r.Chunk(pos, data);
        if (n == 0) break;
        const void* hit = std::memchr(data, 'P', n);
        if (!hit) {
            pos += n;
            continue;
        }
        pos += static_cast<size_t>(static_cast<const uint8_t*>(hit) - data);
        const uint64_t eocd = pos++;
        const uint8_t* e = r.Peek(eocd, 22);
        if (!e || std::memcmp(e, "PK\5\6", 4) != 0) continue;
        uint64_t entries = Le16(e + 10);
        uint64_t cdSize = Le32(e + 12);
        uint64_t cdOffset = Le32(e + 16);
        uint64_t cdEnd = eocd;
        if (cdSize == 0xFFFFFFFFu || cdOffset == 0xFFFFFFFFu || entries == 0xFFFF) {
            // ZIP64: the locator just before points at the ZIP64 end record.
            const uint8_t* loc = eocd >= 20 ? r.Peek(eocd - 20, 20) : nullptr;
            if (!loc || std::memcmp(loc, "PK\6\7", 4) != 0) continue;
            const uint64_t record = Le64(loc + 8);
            const uint8_t* z = record < eocd ? r.Peek(record, 56) : nullptr;
            if (!z || std::memcmp(z, "PK\6\6", 4) != 0) continue;
            entries = Le64(z + 32);
            cdSize = Le64(z + 40);
            cdOffset = Le64(z + 48);
            cdEnd = record;
        }
        if (cdOffset > cdEnd || cdEnd - cdOffset != cdSize) continue;
        const uint64_t recordEnd = eocd + 22 + Le16(e + 20);
        if (!r.Within(0, recordEnd)) return Broken(r.Limit(), extension ? extension : "zip");
        // Walk the directory: it must hold exactly its stated entries.
        ZipNames names;
        uint64_t at = cdOffset;
        uint64_t walked = 0;
        bool sawTime = false;
        int64_t newest = 0;
        bool good = true;
        while (at < cdEnd) {  // each entry moves at by at least 46 bytes
            const uint8_t* c = r.Peek(at, 46);
            if (!c || std::memcmp(c, "PK\1\2", 4) != 0) {
                good = false;
                break;
            }
            const uint16_t nameLength = Le16(c + 28);
            const uint16_t extraLength = Le16(c + 30);
            const uint16_t commentLength = Le16(c + 32);
            const uint32_t localOffset = Le32(c + 42);
            int64_t t = 0;
            bool hasT = DosToUnix(Le16(c + 14), Le16(c + 12), t);
            if (walked == 0 && localOffset != 0) {
                good = false;
                break;
            }
            if (walked < 64 && nameLength <= Reader::kMaxPeek) {
                const uint8_t* name = r.Peek(at + 46, nameLength);
                if (name) names.See(std::string_view(reinterpret_cast<const char*>(name), nameLength));
            }
            // The extended timestamp (0x5455) holds the UTC modification time.
            if (extraLength <= Reader::kMaxPeek) {
                const uint8_t* x = r.Peek(at + 46 + nameLength, extraLength);
                for (size_t k = 0; x && k + 4 <= extraLength;) {
                    const uint16_t tag = Le16(x + k);
                    const uint16_t size = Le16(x + k + 2);
                    if (extraLength - k - 4 < size) break;
                    if (tag == 0x5455 && size >= 5 && (x[k + 4] & 1)) {
                        t = static_cast<int32_t>(Le32(x + k + 5));
                        hasT = true;
                    }
                    k += 4u + size;
                }
            }
            if (hasT && (!sawTime || t > newest)) {
                newest = t;
                sawTime = true;
            }
            at += 46ull + nameLength + extraLength + commentLength;
            ++walked;
        }
        if (!good || at != cdEnd || walked != entries) continue;
        Measured m = Whole(recordEnd, extension ? extension : names.Extension());
        m.hasTime = sawTime;
        m.time = newest;
        return m;
    }
    return Broken(std::max<uint64_t>(ZipLocalEnd(r), 30), extension ? extension : "zip");
}

// The highest sector the allocation table uses, the DIFAT chain followed to
// find every table sector. Sector s lies at (s + 1) * sector size.
Measured MeasureOle2(Reader& r) {
    static const uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    const uint8_t* h = r.Peek(0, 512);
    if (!h || std::memcmp(h, kSignature, 8) != 0 || Le16(h + 0x1C) != 0xFFFE) return NotThis();
    const uint16_t major = Le16(h + 0x1A);
    const uint16_t shift = Le16(h + 0x1E);
    if (!((major == 3 && shift == 9) || (major == 4 && shift == 12)) || Le16(h + 0x20) != 6) return NotThis();
    const uint32_t sectorSize = 1u << shift;
    const uint32_t perSector = sectorSize / 4;
    const uint32_t fatCount = Le32(h + 0x2C);
    const uint32_t dirStart = Le32(h + 0x30);
    uint32_t difat = Le32(h + 0x44);
    const uint32_t difatCount = Le32(h + 0x48);
    // Sectors that can lie below the limit, and table sectors to describe them.
    const uint64_t fitting = r.Limit() / sectorSize > 0 ? r.Limit() / sectorSize - 1 : 0;
    const uint64_t tablesNeeded = (fitting + perSector - 1) / perSector;
    if (fatCount == 0) return NotThis();
    if (fatCount > tablesNeeded) return Broken(r.Limit(), "ole");
    std::vector<uint32_t> fat;
    fat.reserve(fatCount);
    for (uint32_t i = 0; i < 109 && fat.size() < fatCount; ++i) fat.push_back(Le32(h + 0x4C + 4 * i));
    for (uint32_t d = 0; d < difatCount && fat.size() < fatCount; ++d) {
        if (difat >= fitting) return Broken(r.Limit(), "ole");
        const uint64_t at = (static_cast<uint64_t>(difat) + 1) * sectorSize;
        for (uint32_t i = 0; i + 1 < perSector && fat.size() < fatCount; ++i) fat.push_back(r.Le32At(at + 4ull * i));
        difat = r.Le32At(at + 4ull * (perSector - 1));
        if (r.Failed()) return Broken(r.Limit(), "ole");
    }
    if (fat.size() < fatCount) return Broken(sectorSize, "ole");
    uint64_t highest = 0;
    bool any = false;
    for (uint32_t k = 0; k < fatCount; ++k) {
        if (fat[k] >= fitting) return Broken(r.Limit(), "ole");
        const uint64_t at = (static_cast<uint64_t>(fat[k]) + 1) * sectorSize;
        for (uint32_t j = 0; j < perSector; ++j) {
            const uint32_t entry = r.Le32At(at + 4ull * j);
            if (r.Failed()) return Broken(r.Limit(), "ole");
            if (entry != 0xFFFFFFFFu) {
                highest = static_cast<uint64_t>(k) * perSector + j;
                any = true;
            }
        }
    }
    if (!any) return Broken(sectorSize, "ole");
    const uint64_t size = (highest + 2) * sectorSize;
    if (size > r.Limit()) return Broken(r.Limit(), "ole");
    // The stream names in the directory say which program wrote the file.
    const char* extension = "ole";
    uint32_t sector = dirStart;
    for (int step = 0; step < 16 && sector <= highest && extension == std::string_view("ole"); ++step) {
        const uint64_t at = (static_cast<uint64_t>(sector) + 1) * sectorSize;
        for (uint32_t e = 0; e < sectorSize / 128; ++e) {
            const uint8_t* entry = r.Peek(at + 128ull * e, 128);
            if (!entry) break;
            const uint16_t bytes = Le16(entry + 0x40);
            if (bytes < 2 || bytes > 64) continue;
            char name[32] = {};
            for (uint16_t i = 0; i + 2 < bytes && i / 2 < 31; i += 2) {
                name[i / 2] = entry[i + 1] == 0 ? static_cast<char>(entry[i]) : '?';
            }
            const std::string_view n(name);
            if (n == "WordDocument") extension = "doc";
            else if (n == "Workbook" || n == "Book") extension = "xls";
            else if (n == "PowerPoint Document") extension = "ppt";
            else if (n == "VisioDocument") extension = "vsd";
            else if (n == "__properties_version1.0" || n.substr(0, 12) == "__substg1.0_") extension = "msg";
            if (extension != std::string_view("ole")) break;
        }
        const uint32_t index = sector / perSector;
        if (index >= fat.size()) break;
        sector = r.Le32At((static_cast<uint64_t>(fat[index]) + 1) * sectorSize + 4ull * (sector % perSector));
        if (r.Failed()) break;
    }
    return Whole(size, extension);
}

// Page size times page count, when the header says its count is current
// (the version-valid-for number equals the change counter).
Measured MeasureSqlite(Reader& r) {
    const uint8_t* h = r.Peek(0, 100);
    if (!h || std::memcmp(h, "SQLite format 3", 16) != 0) return NotThis();
    uint32_t pageSize = Be16(h + 16);
    if (pageSize == 1) pageSize = 65536;
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0) return NotThis();
    if (h[18] < 1 || h[18] > 2 || h[19] < 1 || h[19] > 2 || h[21] != 64 || h[22] != 32 || h[23] != 32)
        return NotThis();
    const uint32_t pages = Be32(h + 28);
    if (pages == 0 || Be32(h + 92) != Be32(h + 24)) return Broken(std::min<uint64_t>(pageSize, r.Limit()), "sqlite");
    const uint64_t size = static_cast<uint64_t>(pages) * pageSize;
    if (!r.Within(0, size)) return Broken(r.Limit(), "sqlite");
    return Whole(size, "sqlite");
}

}  // namespace carve
