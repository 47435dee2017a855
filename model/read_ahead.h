// Reading a known sequence of blocks on a thread of its own, a few blocks
// ahead of the one in use, so that the copying of the bytes and their use
// overlap. A scan that walks a large table front to back (the MFT) spends as
// long in the reads as in the parsing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

// Block: what one read fills (bytes and whatever the reader notes of them).
// The reader fills block `index` of the sequence and answers whether the
// sequence goes on after it; it runs on the read-ahead thread, so whatever it
// touches besides the block must be safe to use from there. Blocks are handed
// out in order; a block is the caller's to use (and change) until the next
// call to Next.
template <class Block>
class CReadAhead {
public:
    using Reader = std::function<bool(size_t index, Block& block)>;

    CReadAhead(size_t count, size_t depth, Reader reader)
        : count_(count), slots_(depth == 0 ? 1 : depth), reader_(std::move(reader)) {
        try {
            thread_ = std::thread([this] { Produce(); });
        } catch (const std::system_error&) {
            // No thread to be had: every block is read when it is asked for.
            inline_ = true;
        }
    }

    ~CReadAhead() {
        stop_.store(true);
        Wake(producerWaits_);
        if (thread_.joinable()) thread_.join();
    }

    CReadAhead(const CReadAhead&) = delete;
    CReadAhead& operator=(const CReadAhead&) = delete;

    // The next block, once it has been read; nullptr after the last one. An
    // exception the reader threw comes out here.
    Block* Next() {
        if (inline_) return NextInline();
        if (handedOut_) {
            handedOut_ = false;
            consumed_.fetch_add(1);
            Wake(producerWaits_);
        }
        const size_t taken = consumed_.load();
        Await(consumerWaits_, [&] { return produced_.load() > taken || finished_.load(); });
        if (produced_.load() > taken) {
            handedOut_ = true;
            return &slots_[taken % slots_.size()];
        }
        std::lock_guard<std::mutex> guard(lock_);
        if (failure_) std::rethrow_exception(failure_);
        return nullptr;
    }

private:
    // Waits until `ready` holds: a short spin first (the other side is
    // usually about to deliver), then asleep until woken.
    template <class Ready>
    void Await(std::atomic<bool>& waits, Ready ready) {
        for (int spin = 0; spin < kSpins; ++spin) {
            if (ready()) return;
            std::this_thread::yield();
        }
        std::unique_lock<std::mutex> guard(lock_);
        waits.store(true);
        changed_.wait(guard, ready);
        waits.store(false);
    }

    // Wakes the other side if it is asleep. Its flag is set before it
    // checks for the last time, under the lock, so no change goes unseen.
    void Wake(const std::atomic<bool>& waits) {
        if (!waits.load()) return;
        { std::lock_guard<std::mutex> guard(lock_); }
        changed_.notify_all();
    }

    void Produce() {
        for (size_t index = 0; index < count_; ++index) {
            Await(producerWaits_, [&] { return stop_.load() || index - consumed_.load() < slots_.size(); });
            if (stop_.load()) break;
            bool more = false;
            try {
                more = reader_(index, slots_[index % slots_.size()]);
            } catch (...) {
                std::lock_guard<std::mutex> guard(lock_);
                failure_ = std::current_exception();
                break;
            }
            produced_.store(index + 1);
            Wake(consumerWaits_);
            if (!more) break;
        }
        finished_.store(true);
        Wake(consumerWaits_);
    }

    Block* NextInline() {
        if (finished_.load() || produced_.load() >= count_) return nullptr;
        Block& block = slots_[0];
        const bool more = reader_(produced_.load(), block);
        produced_.fetch_add(1);
        if (!more) finished_.store(true);
        return &block;
    }

    static constexpr int kSpins = 64;

    const size_t count_;
    std::vector<Block> slots_;
    Reader reader_;
    std::thread thread_;
    bool inline_ = false;

    std::mutex lock_;
    std::condition_variable changed_;
    std::atomic<size_t> produced_{0};  // blocks read
    std::atomic<size_t> consumed_{0};  // blocks handed out and given back
    std::atomic<bool> producerWaits_{false};
    std::atomic<bool> consumerWaits_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> stop_{false};
    bool handedOut_ = false;  // the user's side only
    std::exception_ptr failure_;
};
