// Screenshots of the host's windows as PNG files.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace wfxhost {

// `rgb`: rows of width * 3 bytes, top row first.
bool WritePng(const std::wstring& path, int width, int height, const std::vector<unsigned char>& rgb);
// What the screen shows of `window`, as a PNG.
bool Screenshot(HWND window, const std::wstring& path);

}  // namespace wfxhost
