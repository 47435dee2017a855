// The columns the file manager shows for the plug-in's files: the damage of
// an erased file, its condition, the live files that took its clusters and
// where its data starts. Damage and start come from the tree and answer at
// once; condition and taken-by read the volume, so the host is told to ask
// for them on its background thread, and may stop them from another.
#pragma once

#include <mutex>
#include <string>

#include "base/text.h"

class CFsKVRPlugin;

class CContentFields {
public:
    enum Field : int { kDamage = 0, kCondition = 1, kTakenBy = 2, kStart = 3, kFieldCount = 4 };

    explicit CContentFields(CFsKVRPlugin& plugin) : plugin_(plugin) {}

    // The field's name and type; ft_nomorefields past the last one.
    static int SupportedField(int index, std::string& name);
    static bool IsSlow(int index) { return index == kCondition || index == kTakenBy; }

    // The value of `index` for the host path `path` (`\X:\...`), written to
    // `value` (`bytes` long): an int32 or int64, or a UTF-16 text returned as
    // ft_stringw. The caller holds the request lock.
    int Value(const WString& path, int index, void* value, int bytes, int flags);
    // Stops the computation running for `path` (any, when empty); never
    // waits for the request lock.
    void Stop(const WString& path);

    struct View {
        WString contents, headers, widths, options;
    };
    // Name, size, date, damage and condition, in the host's view format.
    static View DefaultView();

private:
    // The value as text or number; the field's result code.
    int Compute(const WString& path, int index, WString& text, int64_t& number);

    CFsKVRPlugin& plugin_;
    std::mutex runningLock_;
    bool running_ = false;
    WString runningPath_;
};
