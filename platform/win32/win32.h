// Shared bits of the Windows platform layer.
#pragma once

#include <windows.h>

#include <string>

namespace platform::win32 {

inline const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
inline std::u16string U(const wchar_t* s) { return s == nullptr ? std::u16string() : std::u16string(reinterpret_cast<const char16_t*>(s)); }

// The plug-in module itself (the DLL, or the program in a static build).
HMODULE ThisModule();

// The current resource source: the chosen language library, or the module
// itself. Texts and dialog templates come from it.
HMODULE ResourceSource();

}  // namespace platform::win32
