/*
 * Computes SHA-256 and MD5 over data that arrives in pieces. Digest::Named picks the algorithm;
 * Update gathers the bytes into 64-byte blocks and passes each full one to the derived class's
 * Block, which mixes it into the state h_. HexFinish pads the message through the same Update and
 * writes the state out as hex. Nothing resets the state, so each message needs a new object.
 */
#include "tools/kestrova/digest.h"

#include <cstring>

namespace cli {
namespace {

// n must lie between 1 and 31, because shifting a 32-bit value by 32 is undefined; the rotations
// here use 2 to 25.
uint32_t RotateRight(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

std::string Hex(const uint8_t* bytes, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

// The Merkle-Damgard frame both digests share: 64-byte blocks, the message
// length in bits appended (big-endian for SHA-256, little-endian for MD5).
template <typename Derived, bool kBigEndianLength>
class BlockDigest : public Digest {
public:
    // Between calls fill_ stays below 64 and block_ holds that many bytes not yet hashed. With 60
    // waiting and 10 arriving, 4 complete the stored block and 6 are kept for later.
    void Update(const void* data, size_t size) override {
        const auto* in = static_cast<const uint8_t*>(data);
        length_ += size;
        if (fill_ > 0) {
            size_t take = std::min(size, sizeof(block_) - fill_);
            std::memcpy(block_ + fill_, in, take);
            fill_ += take;
            in += take;
            size -= take;
            // The block is still partial here; going on would set fill_ to 0 and drop the waiting
            // bytes.
            if (fill_ < sizeof(block_)) return;
            static_cast<Derived*>(this)->Block(block_);
            fill_ = 0;
        }
        for (; size >= sizeof(block_); in += sizeof(block_), size -= sizeof(block_)) {
            static_cast<Derived*>(this)->Block(in);
        }
        std::memcpy(block_, in, size);
        fill_ = size;
    }

protected:
    void Pad() {
        // Taken before the padding goes through Update, which adds to length_ as well; the
        // appended length must count the message alone.
        const uint64_t bits = length_ * 8;
        uint8_t tail[72] = {0x80};
        // Pads to byte 56 of a block, leaving 8 for the length. With 3 bytes waiting that takes
        // 53; with 56 waiting the 0x80 byte no longer fits before the length, so it takes 64 and
        // spills into a second block. This is the largest case: 64 + 8 just fills `tail`.
        size_t padding = (fill_ < 56 ? 56 : 120) - fill_;
        for (int i = 0; i < 8; ++i) {
            tail[padding + i] = static_cast<uint8_t>(bits >> (kBigEndianLength ? 56 - 8 * i : 8 * i));
        }
        Update(tail, padding + 8);
    }

private:
    uint8_t block_[64] = {};
    size_t fill_ = 0;
    uint64_t length_ = 0;
};

class Sha256 : public BlockDigest<Sha256, true> {
public:
    // Public because the base class calls it through a cast to the derived type. It reads exactly
    // 64 bytes, one at a time, so `p` needs no alignment.
    void Block(const uint8_t* p) {
        static const uint32_t k[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
            0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
            0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
            0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
            0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
            0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
            0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
        uint32_t w[64];
        for (int i = 0; i < 16; ++i) {
            w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 | p[4 * i + 3];
        }
        // Stretches 16 words to 64. Each needs words from 2 to 16 places back, so they are built
        // in ascending order; sums wrap modulo 2^32, as the algorithm requires.
        for (int i = 16; i < 64; ++i) {
            uint32_t s0 = RotateRight(w[i - 15], 7) ^ RotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
            uint32_t s1 = RotateRight(w[i - 2], 17) ^ RotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
        for (int i = 0; i < 64; ++i) {
            // Both sums need the values from before the round, so they are formed before the
            // variables shift down. The shift runs from h to a, or a value would be overwritten
            // before it is passed on.
            uint32_t t1 = h + (RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            uint32_t t2 = (RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        h_[0] += a; h_[1] += b; h_[2] += c; h_[3] += d;
        h_[4] += e; h_[5] += f; h_[6] += g; h_[7] += h;
    }
    std::string HexFinish() override {
        Pad();
        uint8_t out[32];
        // Big-endian output: byte 5 is word 1 shifted right by 16.
        for (int i = 0; i < 32; ++i) out[i] = static_cast<uint8_t>(h_[i / 4] >> (24 - 8 * (i % 4)));
        return Hex(out, sizeof(out));
    }

private:
    uint32_t h_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
};

class Md5 : public BlockDigest<Md5, false> {
public:
    void Block(const uint8_t* p) {
        static const uint32_t k[64] = {
            0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
            0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
            0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
            0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
            0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
            0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
            0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
            0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
        static const int r[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                  5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                  4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                  6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
        uint32_t m[16];
        for (int i = 0; i < 16; ++i) {
            m[i] = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 | uint32_t(p[4 * i + 3]) << 24;
        }
        uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3];
        for (int i = 0; i < 64; ++i) {
            uint32_t f;
            int g;
            // Each group of 16 steps has its own mixing function and its own order of the words:
            // step 16 takes word 1, step 17 word 6, step 32 word 5 and step 48 word 0.
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            // The old d is put aside to become the next a, because the sum for b still needs the
            // old a.
            uint32_t next = d;
            d = c;
            c = b;
            b = b + RotateLeft(a + f + k[i] + m[g], r[i]);
            a = next;
        }
        h_[0] += a; h_[1] += b; h_[2] += c; h_[3] += d;
    }
    std::string HexFinish() override {
        Pad();
        uint8_t out[16];
        // Low byte first, unlike SHA-256: byte 5 is word 1 shifted right by 8.
        for (int i = 0; i < 16; ++i) out[i] = static_cast<uint8_t>(h_[i / 4] >> (8 * (i % 4)));
        return Hex(out, sizeof(out));
    }

private:
    uint32_t h_[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
};

}  // namespace

// The match is exact and case-sensitive: "SHA256" gives null.
std::unique_ptr<Digest> Digest::Named(const std::string& name) {
    if (name == "sha256") return std::make_unique<Sha256>();
    if (name == "md5") return std::make_unique<Md5>();
    return nullptr;
}

}  // namespace cli
