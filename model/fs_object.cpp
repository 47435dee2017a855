#include "model/fs_object.h"

#include "platform/text.h"

WString CFsFile::GetFolderPath() const {
    WString path;
    // Each ancestor is one level up; the tree's depth bounds the walk.
    for (const CFsFile* p = parent_; p != nullptr; p = p->parent_) {
        path.insert(0, p->name_ + u'\\');
    }
    return path;
}

IFsObject* CFsFile::FindChild(const WString& name) const {
    if (name.empty()) return nullptr;
    for (CFsFile* c = firstChild_; c != nullptr; c = c->nextSibling_) {
        if (platform::EqualsNoCase(c->name_, name)) return c;
    }
    return nullptr;
}
