// Throughput of the found-by-content parsers: Identify at every cluster start
// of random bytes (what most free space looks like to it), and Measure over
// whole files placed in memory.
//
//   carve_bench FILE...
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "carve/carve.h"

namespace {

// The steady clock is used because it never goes backwards when the system time is set.
double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
    // 256 MiB, a multiple of 8, so the fill below ends exactly at the last byte.
    std::vector<uint8_t> random(256u << 20);
    // The fixed seed gives the same bytes on every run, which keeps the timings and the count of
    // false starts comparable.
    std::mt19937_64 generator(42);
    for (size_t i = 0; i < random.size(); i += 8) {
        const uint64_t v = generator();
        for (int k = 0; k < 8; ++k) random[i + k] = static_cast<uint8_t>(v >> (8 * k));
    }
    std::printf("| what | bytes | time (s) | MB/s |\n|---|---:|---:|---:|\n");
    // Starts lie one cluster apart, so 512 means at most 524288 calls and 4096 at most 65536.
    for (const size_t cluster : {size_t{512}, size_t{4096}}) {
        size_t found = 0;
        double best = 1e9;
        for (int run = 0; run < 3; ++run) {
            const auto start = std::chrono::steady_clock::now();
            // Reset for each run: the printed count is that of one pass, not the sum of three.
            found = 0;
            for (size_t at = 0; at + carve::kIdentifyBytes <= random.size(); at += cluster) {
                if (carve::Identify(random.data() + at, carve::kIdentifyBytes) != carve::Family::None) ++found;
            }
            best = std::min(best, Seconds(start));
        }
        // MB/s counts the whole buffer, although Identify is handed only kIdentifyBytes at each
        // start; it is the rate of covering free space, not of reading it.
        std::printf("| Identify, random bytes, every %zu bytes (%zu false starts) | %zu | %.3f | %.0f |\n", cluster,
                    found, random.size(), best, random.size() / best / 1e6);
    }
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        // The file is read in full before timing begins, so disk speed stays out of the figures.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const carve::Family family = carve::Identify(bytes.data(), bytes.size());
        if (family == carve::Family::None) {
            std::printf("| %s: not identified | %zu | | |\n", argv[i], bytes.size());
            continue;
        }
        // Repeat until half a second has gone by; best of three such rounds.
        double best = 1e9;
        carve::Measured m;
        for (int run = 0; run < 3; ++run) {
            size_t rounds = 0;
            const auto start = std::chrono::steady_clock::now();
            double spent = 0;
            do {
                // A new source for every round makes each Measure start afresh; its construction
                // is part of the time.
                carve::MemorySource source(bytes.data(), bytes.size());
                m = carve::Measure(family, source, bytes.size());
                ++rounds;
                spent = Seconds(start);
            } while (spent < 0.5);
            // The time of one round is the average: 0.5 s over 1000 rounds counts as 0.0005 s.
            best = std::min(best, spent / rounds);
        }
        std::string name = argv[i];
        name = name.substr(name.find_last_of('/') + 1);
        std::printf("| Measure %s (%s, %s, %llu bytes) | %zu | %.6f | %.0f |\n", name.c_str(),
                    carve::FamilyName(family), m.status == carve::Status::Whole ? "whole" : "not whole",
                    static_cast<unsigned long long>(m.size), bytes.size(), best, bytes.size() / best / 1e6);
    }
    return 0;
}
