// The cluster-use map of a file: a grid of small squares, one per cluster, a
// free one in the first image and one that existing data now uses in the
// second. This object holds the arithmetic (which square goes where, what the
// scroll bar is told); the window it is bound to is reached through
// IMapSurface, so the map is tested without windows.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/text.h"
#include "platform/map_surface.h"

class IBitsMap;

class CClusterMapControl : public IMapControl {
public:
    static constexpr int kPitch = 12;      // squares stand 12 pixels apart
    static constexpr int kSquare = 10;     // and are 10 pixels wide and high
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
    void PaintMap(IMapSurface& surface, const MapRect& update) override;

    // A scroll request. `request` carries the code in its low 16 bits and,
    // for the thumb requests, a 16-bit position in its high 16 bits;
    // `trackPosition`, when given (not negative), is the 32-bit position the
    // scroll bar reports for the thumb and wins over the 16-bit one, which
    // cannot reach a grid taller than 65,535 pixels.
    void ScrollMap(IMapSurface& surface, uint32_t request, int64_t trackPosition = -1) override;

    // The live files that hold the file's clusters, one path (names from
    // the root down) per cluster in the map's order, empty where none does;
    // `more` is the "%s and %s more" text of a square whose clusters several
    // files hold.
    void SetOwners(const std::vector<std::vector<WString>>& perCluster, const WString& more);

    // The square under the point x, y (client coordinates, the scroll
    // position applied); -1 between or beyond the squares.
    int64_t SquareAt(IMapSurface& surface, int x, int y) const;
    // What the tip of a square says: for a square of clusters in use, the
    // live file that holds them by its path, with "and N more" when several
    // do; empty for anything else.
    WString SquareTip(int64_t square) const;
    WString TipAt(IMapSurface& surface, int x, int y) override { return SquareTip(SquareAt(surface, x, y)); }

    int32_t Count() const { return count_; }
    int32_t ScrollPosition() const { return position_; }
    int32_t ScrollLimit() const { return limit_; }

private:
    int32_t count_ = 0;
    std::shared_ptr<IBitsMap> bits_;
    int32_t position_ = 0;
    int32_t limit_ = 0;
    // The holders of the clusters: their paths once each, and per cluster
    // the number of its holder in that list (kNoHolder for none).
    static constexpr uint32_t kNoHolder = UINT32_MAX;
    std::vector<std::vector<WString>> holders_;
    std::vector<uint32_t> holderOf_;
    WString more_;
};
