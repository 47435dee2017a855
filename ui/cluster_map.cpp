#include "ui/cluster_map.h"

#include <algorithm>
#include <map>

#include "model/bits_map.h"
#include "ui/page_text.h"

void CClusterMapControl::UpdateScrollRange(IMapSurface& surface) {
    position_ = 0;
    limit_ = 0;
    MapRect client = surface.ClientRect();
    if (count_ <= 0) return;
    // The grid is measured on the columns that painting uses, so that its
    // last row is where the scroll range ends whatever the font and screen
    // make of the control's width. Only a control too narrow for one square
    // falls back to 24 columns (23 when the scroll bar is needed).
    const int64_t rows = client.Height() / kPitch;
    int64_t columns = client.Width() / kPitch;
    if (columns <= 0) columns = count_ <= rows * 24 ? 24 : 23;
    const int64_t maximum = (count_ / columns) * kPitch + 13;
    surface.SetScrollRange(static_cast<int>(maximum), client.bottom);
    limit_ = static_cast<int32_t>(maximum - client.bottom + 2);
}

void CClusterMapControl::PaintMap(IMapSurface& surface, const MapRect& update) {
    MapRect client = surface.ClientRect();
    surface.FillWhite(update);
    if (count_ <= 0 || bits_ == nullptr) {
        surface.DrawCentredText(u"N/A", client);
        return;
    }
    const int64_t cols = client.Width() / kPitch;
    if (cols <= 0) return;
    const int64_t firstRow = (static_cast<int64_t>(update.top) + position_) / kPitch;
    const int64_t lastIndex =
        std::min(((static_cast<int64_t>(update.bottom) + position_) / kPitch + 1) * cols - 1, int64_t(count_) - 1);
    int64_t index = firstRow * cols;
    int64_t column = 0;
    int64_t y = firstRow * kPitch - position_ + kOrigin;
    for (; index <= lastIndex; ++index) {
        const bool used = bits_->GetBit(static_cast<uint32_t>(index));
        surface.DrawImage(used ? 1 : 0, static_cast<int>(kPitch * column + kOrigin), static_cast<int>(y));
        if (++column == cols) {
            column = 0;
            y += kPitch;
        }
    }
}

void CClusterMapControl::ScrollMap(IMapSurface& surface, uint32_t request, int64_t trackPosition) {
    const int32_t old = position_;
    int64_t wanted = old;
    switch (request & 0xFFFF) {
        case kScrollLineUp: wanted = int64_t(old) - kLineStep; break;
        case kScrollLineDown: wanted = int64_t(old) + kLineStep; break;
        case kScrollPageUp: wanted = int64_t(old) - kPageStep; break;
        case kScrollPageDown: wanted = int64_t(old) + kPageStep; break;
        case kScrollThumbPosition:
        case kScrollThumbTrack: wanted = trackPosition >= 0 ? trackPosition : int64_t(request >> 16); break;
        default: break;
    }
    // A grid shorter than the window has a negative limit; the position
    // still never goes above the top.
    wanted = std::max<int64_t>(std::min<int64_t>(wanted, limit_), 0);
    if (wanted == old) return;
    position_ = static_cast<int32_t>(wanted);
    surface.SetScrollPosition(position_);
    surface.ScrollContents(old - position_);
}

void CClusterMapControl::SetOwners(const std::vector<std::vector<WString>>& perCluster, const WString& more) {
    holders_.clear();
    holderOf_.assign(perCluster.size(), kNoHolder);
    more_ = more;
    std::map<std::vector<WString>, uint32_t> numbers;
    for (size_t i = 0; i < perCluster.size(); ++i) {
        if (perCluster[i].empty()) continue;
        auto found = numbers.emplace(perCluster[i], static_cast<uint32_t>(holders_.size()));
        if (found.second) holders_.push_back(perCluster[i]);
        holderOf_[i] = found.first->second;
    }
}

int64_t CClusterMapControl::SquareAt(IMapSurface& surface, int x, int y) const {
    const MapRect client = surface.ClientRect();
    const int64_t columns = client.Width() / kPitch;
    const int64_t across = int64_t(x) - kOrigin;
    const int64_t down = int64_t(y) + position_ - kOrigin;
    if (count_ <= 0 || columns <= 0 || x >= client.right || y < client.top || y >= client.bottom || across < 0 ||
        down < 0) {
        return -1;
    }
    // The two pixels between squares belong to none of them.
    if (across % kPitch >= kSquare || down % kPitch >= kSquare) return -1;
    const int64_t column = across / kPitch;
    if (column >= columns) return -1;
    const int64_t square = down / kPitch * columns + column;
    return square < count_ ? square : -1;
}

WString CClusterMapControl::SquareTip(int64_t square) const {
    if (square < 0 || square >= count_ || bits_ == nullptr || holderOf_.empty()) return WString();
    if (!bits_->GetBit(static_cast<uint32_t>(square))) return WString();
    // A square stands for as many clusters as it takes for the file's
    // clusters to fit the squares: one each, unless the file has more
    // clusters than the map has squares.
    const uint64_t group = std::max<uint64_t>(1, (holderOf_.size() + uint64_t(count_) - 1) / uint64_t(count_));
    const uint64_t first = uint64_t(square) * group;
    const uint64_t end = std::min<uint64_t>(first + group, holderOf_.size());
    std::vector<uint32_t> seen;
    std::vector<std::vector<WString>> named;
    for (uint64_t c = first; c < end; ++c) {
        const uint32_t holder = holderOf_[c];
        if (holder == kNoHolder || std::find(seen.begin(), seen.end(), holder) != seen.end()) continue;
        seen.push_back(holder);
        named.push_back(holders_[holder]);
    }
    return pages::TakenByText(named, more_);
}
