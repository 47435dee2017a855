#include "tools/kestrova/containers.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include <libewf.h>
#include <libqcow.h>
#include <libvhdi.h>
#include <libvmdk.h>

#include "tools/kestrova/chunk_cache.h"
#include "tools/kestrova/ewf_source.h"

namespace cli {
namespace {

using platform::posix::ImageSource;

// Pieces of a split image and segments of an EWF image are followed at most
// this far; real sets hold a few hundred.
constexpr size_t kMaxPieces = 65536;
// Differencing disks and backing files are followed at most this deep.
constexpr int kMaxParents = 16;

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads up to `size` bytes at `offset`; the count read, 0 on failure.
size_t ReadSome(int fd, uint64_t offset, size_t size, void* buffer) {
    size_t done = 0;
    auto* out = static_cast<unsigned char*>(buffer);
    while (done < size) {
        ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

// The last line a container library gives for an error: the innermost
// cause, e.g. "libqcow_io_handle_read_file_header: unsupported format
// version.". Only shown to say what the library rejected.
template <typename Error, typename Sprint, typename Free>
std::string LibraryReason(Error*& error, Sprint backtrace, Free free) {
    if (error == nullptr) return std::string();
    char text[4096] = {};
    backtrace(error, text, sizeof(text));
    free(&error);
    std::string all = text;
    // The backtrace begins with the innermost cause.
    std::string line = all.substr(0, all.find('\n'));
    while (!line.empty() && (line.back() == '.' || line.back() == ' ')) line.pop_back();
    size_t colon = line.find(": ");
    if (colon != std::string::npos) line = line.substr(colon + 2);
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    return line;
}

std::string WithReason(const std::string& message, const std::string& reason) {
    return reason.empty() ? message : message + " (" + reason + ")";
}

// A name found inside a container (a parent, a backing file, an extent) is
// outside input: only its last component is used, and only in the folder of
// the file that names it.
bool BesideName(const std::string& stored, const std::string& namingFile, std::string& path) {
    size_t cut = stored.find_last_of("/\\");
    std::string name = cut == std::string::npos ? stored : stored.substr(cut + 1);
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) return false;
    // A drive-relative Windows name ("C:parent.vhd").
    if (name.size() > 2 && name[1] == ':') name = name.substr(2);
    path = FolderOf(namingFile) + "/" + name;
    return true;
}

// --- split raw ---------------------------------------------------------------

class SplitSource : public ImageSource {
public:
    struct Piece {
        int fd = -1;
        uint64_t start = 0;
        uint64_t size = 0;
    };
    ~SplitSource() override {
        for (Piece& p : pieces_) ::close(p.fd);
    }
    void Add(int fd, uint64_t size) {
        pieces_.push_back({fd, size_, size});
        size_ += size;
    }
    bool ReadAt(uint64_t offset, uint32_t size, void* buffer) override {
        auto* out = static_cast<unsigned char*>(buffer);
        // The piece that holds `offset`: pieces are few, and most sets have
        // pieces of one size.
        size_t i = 0;
        if (!pieces_.empty() && pieces_[0].size != 0) i = std::min<size_t>(offset / pieces_[0].size, pieces_.size() - 1);
        while (i > 0 && pieces_[i].start > offset) --i;
        while (i < pieces_.size() && pieces_[i].start + pieces_[i].size <= offset) ++i;
        uint32_t done = 0;
        while (done < size) {
            if (i >= pieces_.size()) return false;
            const Piece& p = pieces_[i];
            uint64_t at = offset + done - p.start;
            uint64_t n = std::min<uint64_t>(size - done, p.size - at);
            if (ReadSome(p.fd, at, n, out + done) != n) return false;
            done += static_cast<uint32_t>(n);
            ++i;
        }
        return true;
    }
    uint64_t Size() const override { return size_; }

private:
    std::vector<Piece> pieces_;
    uint64_t size_ = 0;
};

// The suffix of a piece's name: three or more digits, or two lowercase
// letters, after the last '.' of the file name.
enum class Suffix { None, Digits, Letters };

Suffix PieceSuffix(const std::string& name, size_t& dot) {
    dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 >= name.size() || name.find('/', dot) != std::string::npos) {
        return Suffix::None;
    }
    const std::string suffix = name.substr(dot + 1);
    if (suffix.size() >= 3 && suffix.find_first_not_of("0123456789") == std::string::npos) return Suffix::Digits;
    if (suffix.size() == 2 && suffix.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos) {
        return Suffix::Letters;
    }
    return Suffix::None;
}

// "disk.001" -> "disk.002", "disk.aa" -> "disk.ab"; empty past the last
// name of the suffix's width or for other names.
std::string Increment(const std::string& name) {
    size_t dot = 0;
    const Suffix kind = PieceSuffix(name, dot);
    if (kind == Suffix::None) return {};
    std::string suffix = name.substr(dot + 1);
    const bool digits = kind == Suffix::Digits;
    const char low = digits ? '0' : 'a';
    const char high = digits ? '9' : 'z';
    for (size_t k = suffix.size(); k-- > 0;) {
        if (suffix[k] != high) {
            ++suffix[k];
            return name.substr(0, dot + 1) + suffix;
        }
        suffix[k] = low;
    }
    return {};
}

// "disk.000", "disk.001", "disk.0001", "disk.aa".
bool IsFirstPiece(const std::string& name) {
    size_t dot = 0;
    const Suffix kind = PieceSuffix(name, dot);
    const std::string suffix = kind == Suffix::None ? std::string() : name.substr(dot + 1);
    if (kind == Suffix::Letters) return suffix == "aa";
    return kind == Suffix::Digits && suffix.find_first_not_of('0') >= suffix.size() - 1 && suffix.back() <= '1';
}

ContainerProbe OpenSplit(const std::string& path, std::shared_ptr<ImageSource>& source, ContainerFacts& facts,
                         std::string& error) {
    auto split = std::make_shared<SplitSource>();
    std::string name = path;
    for (size_t i = 0; i < kMaxPieces && !name.empty(); ++i) {
        if (i > 0 && !IsRegularFile(name)) break;
        int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            error = name + ": " + std::strerror(errno) + " (a piece of the split image " + BaseName(path) + ")";
            if (fd >= 0) ::close(fd);
            return ContainerProbe::Failed;
        }
        split->Add(fd, static_cast<uint64_t>(st.st_size));
        facts.files.push_back(name);
        name = Increment(name);
    }
    facts.format = "split raw";
    facts.detail = std::to_string(facts.files.size()) + " pieces";
    facts.mediaSize = split->Size();
    source = split;
    return ContainerProbe::Opened;
}

// --- EWF ---------------------------------------------------------------------

std::string EwfFormatName(uint8_t format) {
    switch (format) {
        case LIBEWF_FORMAT_ENCASE1: return "EnCase 1";
        case LIBEWF_FORMAT_ENCASE2: return "EnCase 2";
        case LIBEWF_FORMAT_ENCASE3: return "EnCase 3";
        case LIBEWF_FORMAT_ENCASE4: return "EnCase 4";
        case LIBEWF_FORMAT_ENCASE5: return "EnCase 5";
        case LIBEWF_FORMAT_ENCASE6: return "EnCase 6";
        case LIBEWF_FORMAT_ENCASE7: return "EnCase 7";
        case LIBEWF_FORMAT_SMART: return "SMART";
        case LIBEWF_FORMAT_FTK_IMAGER: return "FTK Imager";
        case LIBEWF_FORMAT_LINEN5: return "linen 5";
        case LIBEWF_FORMAT_LINEN6: return "linen 6";
        case LIBEWF_FORMAT_LINEN7: return "linen 7";
        case LIBEWF_FORMAT_EWF: return "original EWF";
        case LIBEWF_FORMAT_EWFX: return "EWF-X";
        default: return "EWF";
    }
}

std::string EwfValue(libewf_handle_t* handle, const char* identifier, bool hash) {
    uint8_t value[1024] = {};
    const auto* id = reinterpret_cast<const uint8_t*>(identifier);
    int found = hash ? libewf_handle_get_utf8_hash_value(handle, id, std::strlen(identifier), value, sizeof(value), nullptr)
                     : libewf_handle_get_utf8_header_value(handle, id, std::strlen(identifier), value, sizeof(value), nullptr);
    if (found != 1) return std::string();
    return std::string(reinterpret_cast<const char*>(value), strnlen(reinterpret_cast<const char*>(value), sizeof(value)));
}

// The segment file that follows `name`: .E01 ... .E99, then .EAA; empty
// for names of another form.
std::string NextEwfSegment(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.size() - dot != 4) return {};
    std::string suffix = name.substr(dot + 1);
    if (!std::isdigit(static_cast<unsigned char>(suffix[1])) || !std::isdigit(static_cast<unsigned char>(suffix[2]))) {
        return {};
    }
    int number = (suffix[1] - '0') * 10 + (suffix[2] - '0') + 1;
    if (number > 99) {
        const char a = std::islower(static_cast<unsigned char>(suffix[0])) ? 'a' : 'A';
        return name.substr(0, dot + 2) + a + a;
    }
    return name.substr(0, dot + 2) + char('0' + number / 10) + char('0' + number % 10);
}

// The sections of an EWF segment file end in "next" when another segment
// follows and in "done" in the last one. Returns "next", "done" or empty
// when the chain cannot be followed (a damaged or cut-short file).
std::string LastEwfSection(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    ::fstat(fd, &st);
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    std::string found;
    uint64_t offset = 13;  // after the file header
    for (int guard = 0; guard < 1000000; ++guard) {
        unsigned char d[76];
        if (offset > size || size - offset < sizeof(d) || ReadSome(fd, offset, sizeof(d), d) != sizeof(d)) break;
        std::string type(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), 16));
        if (type == "next" || type == "done") {
            found = type;
            break;
        }
        uint64_t next = 0;
        for (int i = 7; i >= 0; --i) next = next << 8 | d[16 + i];
        if (next <= offset) break;
        offset = next;
    }
    ::close(fd);
    return found;
}

ContainerProbe OpenEwf(const std::string& path, std::shared_ptr<ImageSource>& source, ContainerFacts& facts,
                       std::string& error) {
    // The segment files (.E01, .E02, ...) are found by the library's own
    // glob; a file of another name is opened alone.
    std::vector<std::string> names;
    char** globbed = nullptr;
    int count = 0;
    libewf_error_t* lerror = nullptr;
    if (libewf_glob(path.c_str(), path.size(), LIBEWF_FORMAT_UNKNOWN, &globbed, &count, &lerror) == 1 && count > 0) {
        for (int i = 0; i < count && static_cast<size_t>(i) < kMaxPieces; ++i) names.push_back(globbed[i]);
        libewf_glob_free(globbed, count, nullptr);
    } else {
        if (lerror != nullptr) libewf_error_free(&lerror);
        names.push_back(path);
    }
    // The library opens a set whose last segments are missing; the last
    // file found must close the set.
    const std::string last = LastEwfSection(names.back());
    if (last != "done") {
        const std::string missing = NextEwfSegment(names.back());
        error = last == "next"
                    ? path + ": an EWF image whose segment file " +
                          (missing.empty() ? std::string("after ") + BaseName(names.back()) : BaseName(missing)) +
                          " is missing (" + std::to_string(names.size()) + " found)"
                    : names.back() + ": an EWF segment file that is damaged or cut short";
        return ContainerProbe::Failed;
    }
    std::vector<char*> argv;
    for (std::string& n : names) argv.push_back(n.data());
    libewf_handle_t* handle = nullptr;
    if (libewf_handle_initialize(&handle, &lerror) != 1) {
        error = path + ": the EWF library could not start";
        if (lerror != nullptr) libewf_error_free(&lerror);
        return ContainerProbe::Failed;
    }
    if (libewf_handle_open(handle, argv.data(), static_cast<int>(argv.size()), LIBEWF_OPEN_READ, &lerror) != 1) {
        std::string reason = LibraryReason(lerror, libewf_error_backtrace_sprint, libewf_error_free);
        libewf_handle_free(&handle, nullptr);
        std::string found = std::to_string(names.size()) + " segment file" + (names.size() == 1 ? "" : "s") +
                            " found: " + BaseName(names.front()) +
                            (names.size() > 1 ? " to " + BaseName(names.back()) : std::string());
        error = WithReason(path + ": an EWF image that cannot be read: a segment file is missing or damaged (" + found +
                               ")",
                           reason);
        return ContainerProbe::Failed;
    }
    std::shared_ptr<ImageSource> ewf = MakeEwfSource(handle, names);
    uint8_t format = 0;
    libewf_handle_get_format(handle, &format, nullptr);
    facts.format = "EWF";
    facts.detail = EwfFormatName(format) + ", " + std::to_string(names.size()) + " segment file" +
                   (names.size() == 1 ? "" : "s");
    facts.mediaSize = ewf->Size();
    facts.files = names;
    libewf_handle_set_header_values_date_format(handle, LIBEWF_DATE_FORMAT_ISO8601, nullptr);
    const struct {
        const char* id;
        const char* key;
        const char* label;
        bool hash;
    } kFacts[] = {
        {"case_number", "case_number", "Case number", false},
        {"evidence_number", "evidence_number", "Evidence number", false},
        {"examiner_name", "examiner", "Examiner", false},
        {"description", "description", "Description", false},
        {"notes", "notes", "Notes", false},
        {"acquiry_date", "acquired", "Acquired", false},
        {"acquiry_software_version", "acquiry_software", "Acquired with", false},
        {"MD5", "stored_md5", "Stored MD5", true},
        {"SHA1", "stored_sha1", "Stored SHA-1", true},
        {"SHA256", "stored_sha256", "Stored SHA-256", true},
    };
    for (const auto& f : kFacts) {
        std::string value = EwfValue(handle, f.id, f.hash);
        if (!value.empty()) facts.fields.push_back({f.key, f.label, value});
    }
    source = ewf;
    return ContainerProbe::Opened;
}

// --- VHD and VHDX -------------------------------------------------------------

class VhdiSource : public ImageSource {
public:
    // The chain from the named file down to its last parent; each file
    // reads through the next.
    std::vector<libvhdi_file_t*> chain;
    std::mutex lock;
    uint64_t size = 0;
    uint32_t sectorSize = 0;

    ~VhdiSource() override {
        for (libvhdi_file_t*& f : chain) {
            libvhdi_file_close(f, nullptr);
            libvhdi_file_free(&f, nullptr);
        }
    }
    bool ReadAt(uint64_t offset, uint32_t count, void* buffer) override {
        std::lock_guard<std::mutex> guard(lock);
        return libvhdi_file_read_buffer_at_offset(chain.front(), buffer, count, static_cast<off64_t>(offset), nullptr) ==
               static_cast<ssize_t>(count);
    }
    uint64_t Size() const override { return size; }
    uint32_t SectorSize() const override { return sectorSize; }
};

ContainerProbe OpenVhdi(const std::string& path, std::shared_ptr<ImageSource>& source, ContainerFacts& facts,
                        std::string& error) {
    auto vhd = std::make_shared<VhdiSource>();
    std::string current = path;
    std::string kindName;
    for (int depth = 0;; ++depth) {
        libvhdi_file_t* file = nullptr;
        libvhdi_error_t* lerror = nullptr;
        if (libvhdi_file_initialize(&file, &lerror) != 1) {
            if (lerror != nullptr) libvhdi_error_free(&lerror);
            error = path + ": the VHD library could not start";
            return ContainerProbe::Failed;
        }
        if (libvhdi_file_open(file, current.c_str(), LIBVHDI_OPEN_READ, &lerror) != 1) {
            std::string reason = LibraryReason(lerror, libvhdi_error_backtrace_sprint, libvhdi_error_free);
            libvhdi_file_free(&file, nullptr);
            error = WithReason(current + ": a VHD or VHDX image that is damaged or cut short", reason);
            return ContainerProbe::Failed;
        }
        int fileType = 0;
        uint32_t diskType = 0;
        libvhdi_file_get_file_type(file, &fileType, nullptr);
        libvhdi_file_get_disk_type(file, &diskType, nullptr);
        if (depth > 0) {
            // Each parent is read by the disk above it.
            libvhdi_error_t* perror = nullptr;
            if (libvhdi_file_set_parent_file(vhd->chain.back(), file, &perror) != 1) {
                std::string reason = LibraryReason(perror, libvhdi_error_backtrace_sprint, libvhdi_error_free);
                libvhdi_file_close(file, nullptr);
                libvhdi_file_free(&file, nullptr);
                error = WithReason(current + ": does not fit as the parent of the differencing disk " +
                                       BaseName(facts.files.back()),
                                   reason);
                return ContainerProbe::Failed;
            }
        }
        vhd->chain.push_back(file);
        facts.files.push_back(current);
        if (depth == 0) {
            kindName = fileType == LIBVHDI_FILE_TYPE_VHDX ? "VHDX" : "VHD";
            size64_t size = 0;
            libvhdi_file_get_media_size(file, &size, nullptr);
            vhd->size = size;
            uint32_t bytes = 0;
            if (libvhdi_file_get_bytes_per_sector(file, &bytes, nullptr) == 1 && bytes != 512) vhd->sectorSize = bytes;
            facts.detail = diskType == LIBVHDI_DISK_TYPE_FIXED     ? "fixed"
                           : diskType == LIBVHDI_DISK_TYPE_DYNAMIC ? "dynamic"
                                                                   : "differencing";
        }
        if (diskType != LIBVHDI_DISK_TYPE_DIFFERENTIAL) break;
        uint8_t stored[4096] = {};
        if (libvhdi_file_get_utf8_parent_filename(file, stored, sizeof(stored), nullptr) != 1) {
            error = current + ": a differencing disk that does not name its parent";
            return ContainerProbe::Failed;
        }
        std::string storedName(reinterpret_cast<const char*>(stored), strnlen(reinterpret_cast<const char*>(stored), sizeof(stored)));
        std::string parent;
        if (!BesideName(storedName, current, parent)) {
            error = current + ": a differencing disk whose parent name is unusable";
            return ContainerProbe::Failed;
        }
        if (!IsRegularFile(parent)) {
            error = current + ": a differencing disk whose parent " + BaseName(parent) + " is missing beside it";
            return ContainerProbe::Failed;
        }
        if (depth + 1 >= kMaxParents) {
            error = path + ": differencing disks nest more than " + std::to_string(kMaxParents) + " deep";
            return ContainerProbe::Failed;
        }
        current = parent;
    }
    facts.format = kindName;
    if (facts.files.size() > 1) facts.detail += ", parent " + BaseName(facts.files[1]);
    facts.mediaSize = vhd->size;
    source = vhd;
    return ContainerProbe::Opened;
}

// --- VMDK --------------------------------------------------------------------

class VmdkSource : public ImageSource {
public:
    explicit VmdkSource(libvmdk_handle_t* handle) : handle_(handle) {
        size64_t size = 0;
        if (libvmdk_handle_get_media_size(handle_, &size, nullptr) == 1) size_ = size;
    }
    ~VmdkSource() override {
        libvmdk_handle_close(handle_, nullptr);
        libvmdk_handle_free(&handle_, nullptr);
    }
    bool ReadAt(uint64_t offset, uint32_t size, void* buffer) override {
        std::lock_guard<std::mutex> guard(lock_);
        return libvmdk_handle_read_buffer_at_offset(handle_, buffer, size, static_cast<off64_t>(offset), nullptr) ==
               static_cast<ssize_t>(size);
    }
    uint64_t Size() const override { return size_; }

private:
    std::mutex lock_;
    libvmdk_handle_t* handle_;
    uint64_t size_ = 0;
};

ContainerProbe OpenVmdk(const std::string& path, std::shared_ptr<ImageSource>& source, ContainerFacts& facts,
                        std::string& error) {
    libvmdk_handle_t* handle = nullptr;
    libvmdk_error_t* lerror = nullptr;
    if (libvmdk_handle_initialize(&handle, &lerror) != 1) {
        if (lerror != nullptr) libvmdk_error_free(&lerror);
        error = path + ": the VMDK library could not start";
        return ContainerProbe::Failed;
    }
    auto fail = [&](const std::string& message) {
        std::string reason = LibraryReason(lerror, libvmdk_error_backtrace_sprint, libvmdk_error_free);
        libvmdk_handle_close(handle, nullptr);
        libvmdk_handle_free(&handle, nullptr);
        error = WithReason(message, reason);
        return ContainerProbe::Failed;
    };
    if (libvmdk_handle_open(handle, path.c_str(), LIBVMDK_OPEN_READ, &lerror) != 1) {
        return fail(path + ": a VMDK image whose descriptor or header is damaged");
    }
    // The extent files the descriptor names are looked for beside it, by
    // their last name component only.
    int extents = 0;
    libvmdk_handle_get_number_of_extents(handle, &extents, nullptr);
    for (int i = 0; i < extents; ++i) {
        libvmdk_extent_descriptor_t* extent = nullptr;
        if (libvmdk_handle_get_extent_descriptor(handle, i, &extent, nullptr) != 1) continue;
        uint8_t stored[4096] = {};
        int got = libvmdk_extent_descriptor_get_utf8_filename(extent, stored, sizeof(stored), nullptr);
        libvmdk_extent_descriptor_free(&extent, nullptr);
        if (got != 1) continue;
        std::string storedName(reinterpret_cast<const char*>(stored), strnlen(reinterpret_cast<const char*>(stored), sizeof(stored)));
        std::string file;
        if (!BesideName(storedName, path, file)) return fail(path + ": a VMDK descriptor that names an unusable extent file");
        if (!IsRegularFile(file)) return fail(path + ": the extent file " + BaseName(file) + " is missing beside it");
        if (facts.files.empty() || facts.files.back() != file) facts.files.push_back(file);
    }
    const std::string folder = FolderOf(path);
    if (libvmdk_handle_set_extent_data_files_path(handle, folder.c_str(), folder.size(), &lerror) != 1 ||
        libvmdk_handle_open_extent_data_files(handle, &lerror) != 1) {
        return fail(path + ": a VMDK image whose extent files cannot be read");
    }
    uint8_t parent[16] = {};
    if (libvmdk_handle_get_utf8_parent_filename(handle, parent, sizeof(parent), nullptr) == 1 && parent[0] != 0) {
        return fail(path + ": a differencing VMDK image (one with a parent), which is not read");
    }
    auto vmdk = std::make_shared<VmdkSource>(handle);
    facts.format = "VMDK";
    if (facts.files.empty()) facts.files.push_back(path);
    else if (facts.files.front() != path) facts.files.insert(facts.files.begin(), path);
    int diskType = 0;
    libvmdk_handle_get_disk_type(handle, &diskType, nullptr);
    facts.detail = std::to_string(extents) + " extent" + (extents == 1 ? "" : "s");
    facts.mediaSize = vmdk->Size();
    source = vmdk;
    return ContainerProbe::Opened;
}

// --- QCOW --------------------------------------------------------------------

// The files of an image and its backing files, the image first: each one
// the parent of the one before.
class QcowReader : public ChunkReader {
public:
    std::vector<libqcow_file_t*> chain;

    QcowReader() = default;
    QcowReader(const QcowReader&) = delete;
    QcowReader& operator=(const QcowReader&) = delete;
    ~QcowReader() override {
        for (libqcow_file_t*& f : chain) {
            libqcow_file_close(f, nullptr);
            libqcow_file_free(&f, nullptr);
        }
    }
    bool Read(uint64_t offset, uint32_t count, void* buffer, std::vector<DiskRange>&) override {
        return libqcow_file_read_buffer_at_offset(chain.front(), buffer, count, static_cast<off64_t>(offset), nullptr) ==
               static_cast<ssize_t>(count);
    }
};

// The chain of `files` opened again, as they were found; null when one of
// them cannot be.
std::unique_ptr<ChunkReader> ReopenQcow(const std::vector<std::string>& files) {
    auto reader = std::make_unique<QcowReader>();
    for (const std::string& name : files) {
        libqcow_file_t* file = nullptr;
        if (libqcow_file_initialize(&file, nullptr) != 1) return nullptr;
        if (libqcow_file_open(file, name.c_str(), LIBQCOW_OPEN_READ, nullptr) != 1) {
            libqcow_file_free(&file, nullptr);
            return nullptr;
        }
        if (!reader->chain.empty() && libqcow_file_set_parent_file(reader->chain.back(), file, nullptr) != 1) {
            libqcow_file_close(file, nullptr);
            libqcow_file_free(&file, nullptr);
            return nullptr;
        }
        reader->chain.push_back(file);
    }
    return reader;
}

uint64_t BigEndian(const unsigned char* p, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | p[i];
    return value;
}

// The library reads a cluster that lies past the end of a cut-short file
// beyond its own buffer, so the tables are checked first: every L2 table
// and every data cluster of a QCOW2 or QCOW3 image must lie inside the file.
// Empty when they do; otherwise why not. `clusterBytes` is set to the
// cluster size the header gives (0 for QCOW1).
std::string QcowOutsideFile(const std::string& path, uint32_t& clusterBytes) {
    clusterBytes = 0;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    struct stat st {};
    ::fstat(fd, &st);
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    std::string why;
    unsigned char header[48];
    if (ReadSome(fd, 0, sizeof(header), header) != sizeof(header)) {
        ::close(fd);
        return "its header is cut short";
    }
    const uint64_t version = BigEndian(header + 4, 4);
    const uint64_t clusterBits = BigEndian(header + 20, 4);
    const uint64_t l1Entries = BigEndian(header + 36, 4);
    const uint64_t l1Offset = BigEndian(header + 40, 8);
    if (version < 2) {
        ::close(fd);
        return {};  // QCOW1: another layout, left to the library
    }
    if (clusterBits < 9 || clusterBits > 21) {
        ::close(fd);
        return "its cluster size is impossible";
    }
    const uint64_t clusterSize = uint64_t(1) << clusterBits;
    clusterBytes = static_cast<uint32_t>(clusterSize);
    const uint64_t kOffsetMask = 0x00fffffffffffe00ull;
    const uint64_t kCompressed = uint64_t(1) << 62;
    auto inside = [&](uint64_t offset, uint64_t length) { return offset <= fileSize && fileSize - offset >= length; };
    if (l1Entries > (uint64_t(1) << 25) || !inside(l1Offset, l1Entries * 8)) {
        ::close(fd);
        return "its L1 table lies beyond the file's end";
    }
    std::vector<unsigned char> l1(l1Entries * 8);
    std::vector<unsigned char> l2(clusterSize);
    if (ReadSome(fd, l1Offset, l1.size(), l1.data()) != l1.size()) why = "its L1 table cannot be read";
    for (uint64_t i = 0; why.empty() && i < l1Entries; ++i) {
        const uint64_t l2Offset = BigEndian(&l1[i * 8], 8) & kOffsetMask;
        if (l2Offset == 0) continue;
        if (!inside(l2Offset, clusterSize) || ReadSome(fd, l2Offset, l2.size(), l2.data()) != l2.size()) {
            why = "an L2 table lies beyond the file's end";
            break;
        }
        for (uint64_t k = 0; k < clusterSize / 8; ++k) {
            const uint64_t entry = BigEndian(&l2[k * 8], 8);
            if (entry & kCompressed) {
                const uint64_t offset = entry & ((uint64_t(1) << (62 - (clusterBits - 8))) - 1);
                if (offset >= fileSize) why = "a compressed cluster lies beyond the file's end";
            } else {
                const uint64_t offset = entry & kOffsetMask;
                if (offset != 0 && !inside(offset, clusterSize)) why = "a data cluster lies beyond the file's end";
            }
            if (!why.empty()) break;
        }
    }
    ::close(fd);
    return why;
}

ContainerProbe OpenQcow(const std::string& path, std::shared_ptr<ImageSource>& source, ContainerFacts& facts,
                        std::string& error) {
    auto qcow = std::make_unique<QcowReader>();
    ChunkedDisk disk;
    std::string current = path;
    uint32_t version = 0;
    for (int depth = 0;; ++depth) {
        libqcow_file_t* file = nullptr;
        libqcow_error_t* lerror = nullptr;
        if (libqcow_file_initialize(&file, &lerror) != 1) {
            if (lerror != nullptr) libqcow_error_free(&lerror);
            error = path + ": the QCOW library could not start";
            return ContainerProbe::Failed;
        }
        if (libqcow_file_open(file, current.c_str(), LIBQCOW_OPEN_READ, &lerror) != 1) {
            std::string reason = LibraryReason(lerror, libqcow_error_backtrace_sprint, libqcow_error_free);
            libqcow_file_free(&file, nullptr);
            error = WithReason(current + ": a QCOW image whose header is damaged", reason);
            return ContainerProbe::Failed;
        }
        uint32_t clusterBytes = 0;
        const std::string outside = QcowOutsideFile(current, clusterBytes);
        if (depth == 0) disk.chunk = clusterBytes;
        if (!outside.empty()) {
            libqcow_file_close(file, nullptr);
            libqcow_file_free(&file, nullptr);
            error = current + ": a QCOW image that is damaged or cut short (" + outside + ")";
            return ContainerProbe::Failed;
        }
        uint32_t method = 0;
        libqcow_file_get_encryption_method(file, &method, nullptr);
        if (method != LIBQCOW_ENCRYPTION_METHOD_NONE || libqcow_file_is_locked(file, nullptr) == 1) {
            libqcow_file_close(file, nullptr);
            libqcow_file_free(&file, nullptr);
            error = current + ": an encrypted QCOW image; it cannot be read without its key";
            return ContainerProbe::Failed;
        }
        if (depth > 0) {
            libqcow_error_t* perror = nullptr;
            if (libqcow_file_set_parent_file(qcow->chain.back(), file, &perror) != 1) {
                std::string reason = LibraryReason(perror, libqcow_error_backtrace_sprint, libqcow_error_free);
                libqcow_file_close(file, nullptr);
                libqcow_file_free(&file, nullptr);
                error = WithReason(current + ": does not fit as the backing file of " + BaseName(facts.files.back()),
                                   reason);
                return ContainerProbe::Failed;
            }
        }
        qcow->chain.push_back(file);
        facts.files.push_back(current);
        if (depth == 0) {
            libqcow_file_get_format_version(file, &version, nullptr);
            size64_t size = 0;
            libqcow_file_get_media_size(file, &size, nullptr);
            disk.size = size;
        }
        uint8_t stored[4096] = {};
        if (libqcow_file_get_utf8_backing_filename(file, stored, sizeof(stored), nullptr) != 1 || stored[0] == 0) break;
        std::string storedName(reinterpret_cast<const char*>(stored), strnlen(reinterpret_cast<const char*>(stored), sizeof(stored)));
        std::string backing;
        if (!BesideName(storedName, current, backing)) {
            error = current + ": a QCOW image whose backing file name is unusable";
            return ContainerProbe::Failed;
        }
        if (!IsRegularFile(backing)) {
            error = current + ": its backing file " + BaseName(backing) + " is missing beside it";
            return ContainerProbe::Failed;
        }
        if (depth + 1 >= kMaxParents) {
            error = path + ": backing files nest more than " + std::to_string(kMaxParents) + " deep";
            return ContainerProbe::Failed;
        }
        current = backing;
    }
    // Version 3 is the same format with more header fields; both are QCOW2.
    facts.format = version >= 2 ? "QCOW2" : "QCOW";
    facts.detail = "version " + std::to_string(version) + ", " +
                   (facts.files.size() > 1 ? "backing file " + BaseName(facts.files[1]) : "no backing file");
    facts.mediaSize = disk.size;
    // A read of a few sectors makes the library read their whole cluster:
    // small reads go through the cache of clusters, read ahead on a second
    // chain of the same files.
    source = MakeChunkCacheSource(std::move(qcow), [files = facts.files] { return ReopenQcow(files); }, disk);
    return ContainerProbe::Opened;
}

bool StartsWith(const unsigned char* data, size_t size, const char* magic, size_t length) {
    return size >= length && std::memcmp(data, magic, length) == 0;
}

}  // namespace

std::string NextPieceName(const std::string& name) { return Increment(name); }

std::string FirstPieceName(const std::string& name) {
    size_t dot = 0;
    const Suffix kind = PieceSuffix(name, dot);
    if (kind == Suffix::None || IsFirstPiece(name)) return {};
    const std::string first = name.substr(0, dot + 1);
    if (kind == Suffix::Letters) return first + "aa";
    return first + std::string(name.size() - dot - 1 - 3, '0') + "001";
}

ContainerProbe OpenContainer(const std::string& path, std::shared_ptr<ImageSource>& source, ContainerFacts& facts,
                             std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ContainerProbe::Plain;  // the caller reports the file's own error
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ContainerProbe::Plain;
    }
    unsigned char head[512] = {};
    unsigned char tail[512] = {};
    const size_t headSize = ReadSome(fd, 0, sizeof(head), head);
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    const size_t tailSize = fileSize >= 512 ? ReadSome(fd, fileSize - 512, sizeof(tail), tail) : 0;
    ::close(fd);

    if (StartsWith(head, headSize, "EVF\x09\x0d\x0a\xff\x00", 8)) return OpenEwf(path, source, facts, error);
    if (StartsWith(head, headSize, "EVF2\x0d\x0a\x81\x00", 8)) {
        error = path + ": an EWF2 (Ex01) image; the EWF library of this system reads only EWF1 (E01) images";
        return ContainerProbe::Failed;
    }
    if (StartsWith(head, headSize, "LVF\x09\x0d\x0a\xff\x00", 8) || StartsWith(head, headSize, "LEF2\x0d\x0a\x81\x00", 8)) {
        error = path + ": an EWF logical evidence file (L01), which holds files, not a disk";
        return ContainerProbe::Failed;
    }
    if (StartsWith(head, headSize, "vhdxfile", 8) || StartsWith(head, headSize, "conectix", 8) ||
        (tailSize == 512 && std::memcmp(tail, "conectix", 8) == 0)) {
        return OpenVhdi(path, source, facts, error);
    }
    if (StartsWith(head, headSize, "KDMV", 4) || StartsWith(head, headSize, "COWD", 4) ||
        StartsWith(head, headSize, "# Disk DescriptorFile", 21)) {
        return OpenVmdk(path, source, facts, error);
    }
    if (StartsWith(head, headSize, "QFI\xfb", 4)) return OpenQcow(path, source, facts, error);

    // A raw image split into pieces carries nothing that marks it; its
    // names do.
    const std::string next = Increment(path);
    if (IsFirstPiece(path) && !next.empty() && IsRegularFile(next)) return OpenSplit(path, source, facts, error);
    const std::string first = FirstPieceName(path);
    if (!first.empty() && IsRegularFile(first)) {
        std::string name = first;
        for (size_t i = 0; i < kMaxPieces && !name.empty() && IsRegularFile(name); ++i) {
            if (name == path) {
                error = path + ": a piece of the split image " + first + "; name its first piece";
                return ContainerProbe::Failed;
            }
            name = Increment(name);
        }
    }
    return ContainerProbe::Plain;
}

}  // namespace cli
