#include "plugin/content_fields.h"

#include <cstring>
#include <vector>

#include "base/wfx.h"
#include "model/recoverability.h"
#include "platform/resource_text.h"
#include "plugin/drive.h"
#include "plugin/plugin.h"
#include "resources/string_ids.h"
#include "ui/page_text.h"

namespace {

struct FieldInfo {
    const char* name;
    int type;
};

// The names are the keys the host stores in a user's column sets: never
// translated.
constexpr FieldInfo kFields[CContentFields::kFieldCount] = {
    {"Damage", wfx::ft_numeric_32},
    {"Condition", wfx::ft_string},
    {"Taken by", wfx::ft_string},
    {"Start", wfx::ft_numeric_64},
};

uint32_t ConditionText(FileCondition condition) {
    switch (condition) {
        case FileCondition::kEmpty: return ids::kConditionEmpty;
        case FileCondition::kOverwritten: return ids::kConditionOverwritten;
        case FileCondition::kZeroed: return ids::kConditionZeroed;
        case FileCondition::kGood: return ids::kConditionGood;
        case FileCondition::kOther: return ids::kConditionOther;
        case FileCondition::kUnknown: return ids::kConditionUnknown;
        case FileCondition::kNone: break;
    }
    return 0;
}

}  // namespace

int CContentFields::SupportedField(int index, std::string& name) {
    if (index < 0 || index >= kFieldCount) return wfx::ft_nomorefields;
    name = kFields[index].name;
    return kFields[index].type;
}

int CContentFields::Value(const WString& path, int index, void* value, int bytes, int flags) {
    if (index < 0 || index >= kFieldCount) return wfx::ft_nosuchfield;
    if (value == nullptr || bytes <= 0) return wfx::ft_fileerror;
    if (IsSlow(index) && (flags & wfx::CONTENT_DELAYIFSLOW) != 0) return wfx::ft_delayed;

    // A request of its own: no stop or status of an earlier one applies.
    plugin_.Operation().SetNames(WString(), WString());
    {
        std::lock_guard<std::mutex> guard(runningLock_);
        running_ = true;
        runningPath_ = path;
    }
    WString text;
    int64_t number = 0;
    int result = wfx::ft_fileerror;
    try {
        result = Compute(path, index, text, number);
    } catch (...) {
        result = wfx::ft_fileerror;
    }
    {
        std::lock_guard<std::mutex> guard(runningLock_);
        running_ = false;
        runningPath_.clear();
    }

    switch (result) {
        case wfx::ft_numeric_32: {
            if (bytes < 4) return wfx::ft_fileerror;
            const int32_t v = static_cast<int32_t>(number);
            std::memcpy(value, &v, sizeof(v));
            return result;
        }
        case wfx::ft_numeric_64: {
            if (bytes < 8) return wfx::ft_fileerror;
            std::memcpy(value, &number, sizeof(number));
            return result;
        }
        case wfx::ft_stringw: {
            const size_t room = static_cast<size_t>(bytes) / sizeof(char16_t);
            if (room == 0) return wfx::ft_fileerror;
            const size_t n = text.size() < room - 1 ? text.size() : room - 1;
            std::memcpy(value, text.data(), n * sizeof(char16_t));
            static_cast<char16_t*>(value)[n] = 0;
            return result;
        }
        default:
            return result;
    }
}

int CContentFields::Compute(const WString& path, int index, WString& text, int64_t& number) {
    // The plug-in root, a drive's own entry and the rescan entry are no
    // files of a volume.
    if (path.size() <= 4 || plugin_.IsRescanEntry(path)) return wfx::ft_fieldempty;
    auto* drive = dynamic_cast<CDriveInfo*>(plugin_.LookupDrive(path));
    if (drive == nullptr) return wfx::ft_fileerror;
    // Only a tree the host has listed is asked about: a drive not scanned
    // yet is not scanned for a column. The lookup may still replace the tree
    // (another medium in a removable drive), so the recoverability is asked
    // for after it.
    if (drive->Recoverability() == nullptr) return wfx::ft_fileerror;
    IFsObject* object = drive->FindObject(path, false);
    IRecoverability* r = drive->Recoverability();
    if (object == nullptr || r == nullptr) return wfx::ft_fileerror;

    switch (index) {
        case kDamage: {
            const uint8_t damage = r->Damage(object);
            if (damage > 100) return wfx::ft_fieldempty;
            number = damage;
            return wfx::ft_numeric_32;
        }
        case kCondition: {
            const uint32_t id = ConditionText(r->Condition(object));
            if (id == 0) return wfx::ft_fieldempty;
            text = LoadText(id);
            return wfx::ft_stringw;
        }
        case kTakenBy: {
            std::vector<ItemPath> owners;
            if (!r->TakenBy(object, owners) || owners.empty()) return wfx::ft_fieldempty;
            text = pages::TakenByText(owners, LoadText(ids::kTakenByMore));
            return wfx::ft_stringw;
        }
        case kStart: {
            uint64_t start = 0;
            if (!r->Start(object, start)) return wfx::ft_fieldempty;
            number = static_cast<int64_t>(start);
            return wfx::ft_numeric_64;
        }
        default:
            return wfx::ft_nosuchfield;
    }
}

void CContentFields::Stop(const WString& path) {
    std::lock_guard<std::mutex> guard(runningLock_);
    if (running_ && (path.empty() || path == runningPath_)) plugin_.Operation().RequestStop();
}

CContentFields::View CContentFields::DefaultView() {
    // Fields, headers and widths are separated by a backslash and an n; the
    // widths start with those of the name and the extension, and a negative
    // width aligns the column to the right.
    View view;
    view.contents = u"[=tc.size]\\n[=tc.writedate] [=tc.writetime]\\n[=<fs>.Damage]\\n[=<fs>.Condition]";
    view.headers = LoadText(ids::kHeaderSize) + u"\\n" + LoadText(ids::kHeaderDate) + u"\\n" +
                   LoadText(ids::kHeaderDamage) + u"\\n" + LoadText(ids::kHeaderCondition);
    view.widths = u"148,23,-60,110,-50,90";
    // Widths adjusted to the window; no horizontal scroll bar.
    view.options = u"-1|0";
    return view;
}
