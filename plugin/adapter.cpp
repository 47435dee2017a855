#include "plugin/adapter.h"

#include <cstring>
#include <string>

#include "plugin/bridge.h"

bool CFsPluginAdapter::Progress(const WString& sourceName, const WString& targetName, int percent) {
    if (callbacks_.unicode) {
        if (callbacks_.progressW == nullptr) return false;
        // The callbacks take writable buffers: hand them copies, kept between
        // calls so that a copy reporting every cluster allocates nothing.
        progressSource_ = sourceName;
        progressTarget_ = targetName;
        return callbacks_.progressW(callbacks_.pluginNumber, progressSource_.data(), progressTarget_.data(), percent) != 0;
    }
    if (callbacks_.progressA == nullptr) return false;
    char src[260], dst[260];
    bridge::ToAnsi(sourceName, src, 259);
    bridge::ToAnsi(targetName, dst, 259);
    return callbacks_.progressA(callbacks_.pluginNumber, src, dst, percent) != 0;
}

int CFsPluginAdapter::Request(int type, const WString& title, const WString& text) {
    if (callbacks_.unicode) {
        if (callbacks_.requestW == nullptr) return 0;
        std::u16string t = title, m = text;
        char16_t returned[1] = {0};
        return callbacks_.requestW(callbacks_.pluginNumber, type, t.data(), m.data(), returned, 0);
    }
    if (callbacks_.requestA == nullptr) return 0;
    char t[260], m[260];
    char returned[1] = {0};
    bridge::ToAnsi(title, t, 259);
    bridge::ToAnsi(text, m, 259);
    return callbacks_.requestA(callbacks_.pluginNumber, type, t, m, returned, 0);
}

void CFsPluginAdapter::ShowMessage(const WString& title, const WString& text) {
    Request(wfx::RT_MsgOK, title, text);
}

bool CFsPluginAdapter::AskOkCancel(const WString& title, const WString& text) {
    return Request(wfx::RT_MsgOKCancel, title, text) != 0;
}

void CFsPluginAdapter::SetDefaultParams(const wfx::DefaultParams* params) {
    std::memset(iniFileName_, 0, sizeof(iniFileName_));
    if (params == nullptr) return;
    // The record may come from a host that does not zero-terminate the name:
    // read at most the 260 bytes of the field.
    size_t length = strnlen(params->DefaultIniName, sizeof(params->DefaultIniName));
    WString name = bridge::FromAnsi(params->DefaultIniName, length, 259);
    std::copy(name.begin(), name.end(), iniFileName_);
    iniFileName_[259] = 0;
    versionLow_ = params->PluginInterfaceVersionLow;
    versionHigh_ = params->PluginInterfaceVersionHi;
}
