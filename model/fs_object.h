// File objects: one per existing or erased file or folder a scanner found,
// plus the root object that stands for the volume.
#pragma once

#include <cstdint>
#include <utility>

#include "base/text.h"

// A file time: 100-nanosecond units since 1601, as the scanners store it.
using FileTimeValue = uint64_t;

// Status bits of a file object.
enum FsObjectStatus : uint8_t {
    kStatusErased = 0x01,
    kStatusHasErasedItems = 0x02,
    kStatusNamesUnique = 0x04,
    kStatusAnalysed = 0x20,
    kStatusStartFoundByType = 0x40,
    // The folder of files found by content, its type folders and its files.
    kStatusFoundByContent = 0x80,
};

constexpr uint16_t kAttrReadOnly = 0x01;
constexpr uint16_t kAttrHidden = 0x02;
constexpr uint16_t kAttrSystem = 0x04;
constexpr uint16_t kAttrVolumeLabel = 0x08;
constexpr uint16_t kAttrDirectory = 0x10;
constexpr uint16_t kAttrArchive = 0x20;

// The damage value of an object for which no damage figure applies.
constexpr uint8_t kNoDamage = 255;

class IFsObject {
public:
    virtual ~IFsObject() = default;
    virtual WString GetName() const = 0;
    // Names of all ancestors from the root down to the parent, each followed
    // by a backslash ("D:\a\b\" for D:\a\b\f.txt); empty for the root.
    virtual WString GetFolderPath() const = 0;
    virtual uint64_t GetSize() const = 0;
    virtual IFsObject* GetParent() const = 0;
    virtual IFsObject* GetNextSibling() const = 0;
    virtual IFsObject* GetFirstChild() const = 0;
    // First child whose name equals `name` ignoring case; null for "".
    virtual IFsObject* FindChild(const WString& name) const = 0;
    virtual FileTimeValue GetAccessTime() const = 0;
    virtual FileTimeValue GetCreationTime() const = 0;
    virtual FileTimeValue GetWriteTime() const = 0;
    virtual bool IsRoot() const = 0;
    virtual bool IsDirectory() const = 0;
    virtual bool IsErased() const = 0;
    virtual bool HasErasedItems() const = 0;
    virtual bool HasAttributes(uint16_t mask) const = 0;
    virtual uint16_t GetAttributes() const = 0;
    // True for the folder of files found by content and what it holds.
    virtual bool IsFoundByContent() const { return false; }
};

class CFsFile : public IFsObject {
public:
    CFsFile() = default;
    CFsFile(const CFsFile&) = default;
    CFsFile& operator=(const CFsFile&) = default;

    WString GetName() const override { return name_; }
    WString GetFolderPath() const override;
    uint64_t GetSize() const override { return size_; }
    IFsObject* GetParent() const override { return parent_; }
    IFsObject* GetNextSibling() const override { return nextSibling_; }
    IFsObject* GetFirstChild() const override { return firstChild_; }
    IFsObject* FindChild(const WString& name) const override;
    FileTimeValue GetAccessTime() const override { return accessTime_; }
    FileTimeValue GetCreationTime() const override { return creationTime_; }
    FileTimeValue GetWriteTime() const override { return writeTime_; }
    bool IsRoot() const override { return parent_ == nullptr; }
    bool IsDirectory() const override { return HasAttributes(kAttrDirectory); }
    bool IsErased() const override { return (status_ & kStatusErased) != 0; }
    bool HasErasedItems() const override { return (status_ & kStatusHasErasedItems) != 0; }
    bool HasAttributes(uint16_t mask) const override { return (attributes_ & mask) == mask; }
    uint16_t GetAttributes() const override { return attributes_; }
    bool IsFoundByContent() const override { return (status_ & kStatusFoundByContent) != 0; }

    // Setters used by the scanners and the tree.
    void SetName(const WString& name) { name_ = name; }
    void SetName(WString&& name) { name_ = std::move(name); }
    const WString& Name() const { return name_; }
    void SetSize(uint64_t size) { size_ = size; }
    void SetTimes(FileTimeValue creation, FileTimeValue write, FileTimeValue access) {
        creationTime_ = creation;
        writeTime_ = write;
        accessTime_ = access;
    }
    void SetAttributes(uint16_t attributes) { attributes_ = attributes; }
    void SetErased(bool erased) { SetStatusBits(kStatusErased, erased); }
    void SetHasErasedItems() { status_ |= kStatusHasErasedItems; }
    // Marks this folder and every folder above it as holding erased items;
    // the walk up ends at the first one marked already.
    void MarkErasedBelow() {
        for (CFsFile* a = this; a != nullptr && !a->HasErasedItems(); a = a->Parent()) a->SetHasErasedItems();
    }
    void SetStatusBits(uint8_t mask, bool on) {
        status_ = on ? static_cast<uint8_t>(status_ | mask) : static_cast<uint8_t>(status_ & ~mask);
    }
    bool HasStatus(uint8_t mask) const { return (status_ & mask) != 0; }
    uint8_t Status() const { return status_; }
    void SetStatus(uint8_t status) { status_ = status; }
    uint8_t Damage() const { return damage_; }
    void SetDamage(uint8_t damage) { damage_ = damage; }

    CFsFile* Parent() const { return parent_; }
    CFsFile* FirstChild() const { return firstChild_; }
    CFsFile* NextSibling() const { return nextSibling_; }
    void SetFirstChild(CFsFile* child) { firstChild_ = child; }
    // Links `child` at the head of this object's child list.
    void LinkChild(CFsFile* child) {
        child->parent_ = this;
        child->nextSibling_ = firstChild_;
        firstChild_ = child;
    }

private:
    uint64_t size_ = 0;
    WString name_;
    CFsFile* parent_ = nullptr;
    CFsFile* firstChild_ = nullptr;
    CFsFile* nextSibling_ = nullptr;
    FileTimeValue accessTime_ = 0;
    FileTimeValue creationTime_ = 0;
    FileTimeValue writeTime_ = 0;
    uint8_t damage_ = 0;
    uint8_t status_ = 0;
    uint16_t attributes_ = 0;
};
