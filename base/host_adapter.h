// The host adapter: the one object through which the rest of the plug-in
// reaches the callbacks the host handed over (progress and message boxes).
#pragma once

#include <cstdint>

#include "base/text.h"

class IFsPluginAdapter {
public:
    virtual ~IFsPluginAdapter() = default;
    // True when the host answers that the user wants to stop.
    virtual bool Progress(const WString& sourceName, const WString& targetName, int percent) = 0;
    virtual void ShowMessage(const WString& title, const WString& text) = 0;
    // True when the user answered OK.
    virtual bool AskOkCancel(const WString& title, const WString& text) = 0;
    virtual const char16_t* GetIniFileName() const = 0;
    virtual uint32_t GetInterfaceVersionHigh() const = 0;
    virtual uint32_t GetInterfaceVersionLow() const = 0;
};
