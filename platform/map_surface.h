// The window of a cluster-use map as the map's drawing code sees it, and
// what that window asks of the drawing code: the platform makes the window,
// the map behind it decides what goes where.
#pragma once

#include <cstdint>

#include "base/text.h"

struct MapRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

// The map's window, as the control sees it.
class IMapSurface {
public:
    virtual ~IMapSurface() = default;
    virtual MapRect ClientRect() = 0;
    // Vertical scroll bar: range 0..maximum, page size, position 0; no redraw.
    virtual void SetScrollRange(int maximum, int page) = 0;
    // Vertical scroll bar position, redrawn.
    virtual void SetScrollPosition(int position) = 0;
    // Moves the window's contents down by `dy` pixels (up when negative),
    // clipped to the client area; the uncovered strip is painted later.
    virtual void ScrollContents(int dy) = 0;
    virtual void FillWhite(const MapRect& area) = 0;
    // One line centred in `area`, transparent, in the dialog's font.
    virtual void DrawCentredText(const WString& text, const MapRect& area) = 0;
    // Image 0 or 1 of the "CLUSTERS" list with its top-left corner at x, y.
    virtual void DrawImage(int image, int x, int y) = 0;
};

// Scroll requests (the low word of the request), as the system numbers them.
enum ScrollRequest : uint32_t {
    kScrollLineUp = 0,
    kScrollLineDown = 1,
    kScrollPageUp = 2,
    kScrollPageDown = 3,
    kScrollThumbPosition = 4,
    kScrollThumbTrack = 5,
    kScrollTop = 6,
    kScrollBottom = 7,
    kScrollEnd = 8,
};

// The map behind a map window: it paints and scrolls the window's contents.
class IMapControl {
public:
    virtual ~IMapControl() = default;
    // Paints the part of the grid inside `update` (client coordinates).
    virtual void PaintMap(IMapSurface& surface, const MapRect& update) = 0;
    // A scroll request: the code in the low 16 bits of `request`, and for
    // the thumb requests a 16-bit position in its high 16 bits;
    // `trackPosition`, when not negative, is the 32-bit thumb position.
    virtual void ScrollMap(IMapSurface& surface, uint32_t request, int64_t trackPosition) = 0;
    // The tip of the square under the point x, y (client coordinates): the
    // live file that now holds its cluster; empty where none is shown.
    virtual WString TipAt(IMapSurface& surface, int x, int y) = 0;
};
