// The cluster-use map of a file: a grid of small squares, one per cluster, a
// free one in the first image and one that existing data now uses in the
// second. This object holds the arithmetic (which square goes where, what the
// scroll bar is told); the window it is bound to is reached through
// IMapSurface, so the map is tested without windows.
#pragma once

#include <cstdint>
#include <memory>

#include "core/text.h"

class IBitsMap;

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

class CClusterMapControl {
public:
    static constexpr int kPitch = 12;      // squares stand 12 pixels apart
    static constexpr int kOrigin = 2;      // the first image starts at 2, 2
    static constexpr int kLineStep = 12;   // line up / down
    static constexpr int kPageStep = 30;   // page up / down

    void SetClusters(int32_t count, std::shared_ptr<IBitsMap> bits) {
        count_ = count;
        bits_ = std::move(bits);
    }

    // Resets the position and limit, and tells the scroll bar the height of
    // the whole grid, measured on the columns that fit the client width.
    void UpdateScrollRange(IMapSurface& surface);

    // Paints the part of the grid inside `update` (client coordinates).
    void PaintMap(IMapSurface& surface, const MapRect& update);

    // A scroll request. `request` carries the code in its low 16 bits and,
    // for the thumb requests, a 16-bit position in its high 16 bits;
    // `trackPosition`, when given (not negative), is the 32-bit position the
    // scroll bar reports for the thumb and wins over the 16-bit one, which
    // cannot reach a grid taller than 65,535 pixels.
    void ScrollMap(IMapSurface& surface, uint32_t request, int64_t trackPosition = -1);

    int32_t Count() const { return count_; }
    int32_t ScrollPosition() const { return position_; }
    int32_t ScrollLimit() const { return limit_; }

private:
    int32_t count_ = 0;
    std::shared_ptr<IBitsMap> bits_;
    int32_t position_ = 0;
    int32_t limit_ = 0;
};
