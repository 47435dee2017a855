// Layout of the file-type signature database image, all numbers
// little-endian:
//
//   0x00  8 bytes  magic "KVR_EXTL"
//   0x08  32-bit   number of records
//   0x0C           the records, back to back
//
// A record is a 16-bit length (its own two bytes included), the extensions
// it applies to as lower-case ASCII separated by LF and ended by NUL ("?"
// stands for any one character), and then its rule. A rule is one or more
// groups; each group is a 16-bit header (bits 0-14: offset in the examined
// bytes, bit 15: last group) followed by one or more tests. A test is a kind
// byte (bits 4-7: kind, bit 0: last test of the group, bit 1: set on every
// test of a group that has several, never consulted), a length byte L and
// the bytes that its kind stores.
#pragma once

#include "base/le.h"

#include <cstddef>
#include <cstdint>

namespace ftimage {

constexpr char kMagic[8] = {'K', 'V', 'R', '_', 'E', 'X', 'T', 'L'};
constexpr size_t kMagicSize = sizeof(kMagic);
constexpr size_t kRecordCountOffset = 0x08;
constexpr size_t kFirstRecordOffset = 0x0C;

constexpr size_t kRecordLengthSize = 2;
constexpr uint8_t kExtensionSeparator = 0x0A;
constexpr uint8_t kExtensionListEnd = 0x00;
constexpr uint8_t kAnyCharacter = '?';

constexpr size_t kGroupHeaderSize = 2;
constexpr uint32_t kGroupOffsetMask = 0x7FFF;
constexpr uint32_t kGroupLast = 0x8000;

constexpr size_t kTestHeaderSize = 2;
constexpr uint8_t kTestLast = 0x01;
constexpr uint8_t kTestOfSeveral = 0x02;
constexpr unsigned kTestKindShift = 4;

enum TestKind : uint8_t {
    kKindBytes = 1,     // L pattern bytes stored; the bytes at the offset equal them
    kKindTextField = 2, // nothing stored; L bytes of text, optionally NUL-padded
    kKindFind = 3,      // L upper-case pattern bytes stored; found ignoring case
    kKindFill = 4,      // one fill byte stored; L bytes all equal it
    kKindPlainText = 5, // nothing stored; no control bytes up to the end
    kKindReserved = 6,  // nothing stored; passes only when L is 0
};

// Bytes a test of this kind stores after its two-byte header; -1 for a kind
// that no image may hold.
inline int StoredBytes(uint8_t kind, uint8_t length) {
    switch (kind) {
    case kKindBytes:
    case kKindFind: return length;
    case kKindFill: return 1;
    case kKindTextField:
    case kKindPlainText:
    case kKindReserved: return 0;
    default: return -1;
    }
}

using le::Get8;
using le::Get16;
using le::Get32;

}  // namespace ftimage
