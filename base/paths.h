// Path arithmetic of the system's path library, as pure functions over text.
#pragma once

#include "base/text.h"

namespace paths {

// Position of the extension of the last component, its dot included, as the
// system finds it: the last dot after the last backslash, unless a space
// follows it; path.size() when there is none.
size_t FindExtension(const WString& path);

// How a file system counts the length of names and paths: in UTF-16 units
// (Windows) or in the bytes of their UTF-8 form (Linux).
enum class NameUnits { kUtf16, kUtf8 };

// The length of `text` in `units`. A lone surrogate counts as the three
// bytes of the replacement character it becomes in UTF-8.
size_t UnitLength(const WString& text, NameUnits units);

// `name` made to fit in `limit` units: cut at a character boundary (never
// inside a surrogate pair), spaces and dots at the cut dropped, the
// extension of a file kept when it has at most kKeptExtension characters
// after its dot, and for n >= 1 the suffix " (n)" that the tree's unique
// names carry (before a file's extension, at the end of a folder name).
// A name that fits comes back unchanged for n = 0. Empty when not even one
// character of the name fits with its suffix.
WString FittedName(const WString& name, size_t limit, NameUnits units, uint32_t n, bool isFolder);

inline constexpr size_t kKeptExtension = 16;

}  // namespace paths
