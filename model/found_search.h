// The search of a volume's free clusters for files whose entries are gone:
// at the start of every free cluster the format library is asked which
// format starts there and how long the file is, measured from the format's
// own structure within the free run it lies in.
//
// What is found is taken as contiguous from its start cluster. A file that
// measured whole is stepped over (what it holds is not found again); after a
// broken one the search goes on at the next cluster, and a file found inside
// it cuts it there. A file found where an erased file of the tree starts is
// left out: it is listed under its name already.
//
// The search can be stopped between clusters and resumed later where it
// stopped; what was found before the stop stays.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class CMediaFileSystem;
class IFsOperation;

namespace found {

// One file found.
struct Find {
    uint64_t cluster = 0;        // the volume cluster it starts at
    uint64_t size = 0;           // bytes
    const char* extension = "";  // static text: "jpg", "docx", ...
    bool broken = false;         // the format's structure did not check out
    bool hasTime = false;
    int64_t time = 0;            // seconds since 1970 UTC, when hasTime
};

// Which clusters a volume marks free, and its data area.
class IFreeSpace {
public:
    virtual ~IFreeSpace() = default;
    // The clusters that may hold files: [FirstCluster(), EndCluster()).
    virtual uint64_t FirstCluster() const = 0;
    virtual uint64_t EndCluster() const = 0;
    virtual bool IsFree(uint64_t cluster) const = 0;
};

// Free space told by a test of one cluster.
class CFreeSpace final : public IFreeSpace {
public:
    using Test = std::function<bool(uint64_t cluster)>;
    void Set(uint64_t first, uint64_t end, Test isFree) {
        first_ = first;
        end_ = end;
        isFree_ = std::move(isFree);
    }
    bool IsSet() const { return static_cast<bool>(isFree_); }
    void Reset() { *this = CFreeSpace(); }
    uint64_t FirstCluster() const override { return first_; }
    uint64_t EndCluster() const override { return end_; }
    bool IsFree(uint64_t cluster) const override {
        return cluster >= first_ && cluster < end_ && isFree_ && isFree_(cluster);
    }

private:
    uint64_t first_ = 0;
    uint64_t end_ = 0;
    Test isFree_;
};

class CContentSearch {
public:
    enum class State : uint8_t { kNotRun, kPartial, kDone };

    // Searches (or goes on searching) the free clusters of `fs`; `skip`
    // holds the start clusters of the erased files listed already, sorted.
    // Reports progress through `operation`. False when the user stopped it
    // (the state is then kPartial) or the media could not be held.
    bool Run(CMediaFileSystem& fs, const IFreeSpace& space, IFsOperation* operation,
             const std::vector<uint64_t>& skip);

    State GetState() const { return state_; }
    // How far the search got, 0 to 1.
    double Fraction() const { return fraction_; }
    const std::vector<Find>& Finds() const { return finds_; }
    void Reset() { *this = CContentSearch(); }

private:
    State state_ = State::kNotRun;
    double fraction_ = 0;
    // Where a stopped search goes on.
    uint64_t next_ = 0;
    std::vector<Find> finds_;
    // The last broken find, which a file found inside it cuts; SIZE_MAX
    // for none.
    size_t openBroken_ = SIZE_MAX;
};

}  // namespace found
