// The user's options: two display options of the listing, three FAT recovery
// options and the interface language, kept per user in the settings store.
#pragma once

#include <cstdint>

#include "base/text.h"

class IFsPluginAdapter;

// Key of the settings below the current user.
extern const char16_t kSettingsKey[];

class IPluginSettings {
public:
    virtual void Load(IFsPluginAdapter* adapter) = 0;
    virtual void Save(IFsPluginAdapter* adapter) = 0;
    virtual void CopyTo(IPluginSettings& other) const = 0;
    virtual bool Equals(const IPluginSettings& other) const = 0;
    virtual ~IPluginSettings() = default;
};

class CPluginSettings : public IPluginSettings {
public:
    void Load(IFsPluginAdapter* adapter) override;
    void Save(IFsPluginAdapter* adapter) override;
    void CopyTo(IPluginSettings& other) const override;
    bool Equals(const IPluginSettings& other) const override;

    // Reads the stored values without applying the language.
    void Read();
    // Makes the chosen language library the resource source. False when the
    // language is the built-in one or its library did not load.
    bool ApplyLanguage() const;

    // The two display flags, next to each other: the listing holds a pointer
    // to the first.
    const uint8_t* DisplayFlags() const { return &showExistingEmptyFolders; }

    // The five flags are single bytes in this order; the listing and the
    // options pages rely on it.
    uint8_t showExistingEmptyFolders = 1;
    uint8_t showErasedEmptyFolders = 1;
    uint8_t fatFileMatch = 1;
    uint8_t fatFolderMatch = 1;
    uint8_t fatSmartRead = 1;
    WString language;
};

// The languages folder: "Languages" beside the plug-in module, with a
// trailing separator.
WString LanguagesFolder();
