// The host adapter over the callbacks the host handed over at
// initialisation.
#pragma once

#include <cstdint>

#include "base/host_adapter.h"
#include "base/text.h"
#include "base/wfx.h"

// The callbacks of the last initialisation. Module-wide: the host initialises
// the plug-in once and every request reports through the same callbacks.
struct HostCallbacks {
    int pluginNumber = 0;
    wfx::ProgressProcA progressA = nullptr;
    wfx::RequestProcA requestA = nullptr;
    wfx::ProgressProcW progressW = nullptr;
    wfx::RequestProcW requestW = nullptr;
    bool unicode = false;
};

class CFsPluginAdapter : public IFsPluginAdapter {
public:
    explicit CFsPluginAdapter(const HostCallbacks& callbacks) : callbacks_(callbacks) {}

    bool Progress(const WString& sourceName, const WString& targetName, int percent) override;
    void ShowMessage(const WString& title, const WString& text) override;
    bool AskOkCancel(const WString& title, const WString& text) override;
    const char16_t* GetIniFileName() const override { return iniFileName_; }
    uint32_t GetInterfaceVersionHigh() const override { return versionHigh_; }
    uint32_t GetInterfaceVersionLow() const override { return versionLow_; }

    // Takes over what the host's default-parameters record carries.
    void SetDefaultParams(const wfx::DefaultParams* params);

private:
    int Request(int type, const WString& title, const WString& text);

    const HostCallbacks& callbacks_;
    std::u16string progressSource_;
    std::u16string progressTarget_;
    char16_t iniFileName_[260] = {};
    uint32_t versionLow_ = 0;
    uint32_t versionHigh_ = 0;
};
