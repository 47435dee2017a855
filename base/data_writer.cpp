/*
 * Hands a run of zeros to Write in blocks of at most 65536 bytes and stops at the first short
 * write.
 */
#include "base/data_writer.h"

bool IDataWriter::WriteZeros(uint64_t size) {
    static const uint8_t kZeros[65536] = {};
    while (size > 0) {
        const uint32_t n = static_cast<uint32_t>(size < sizeof(kZeros) ? size : sizeof(kZeros));
        if (Write(kZeros, n) != n) return false;
        size -= n;
    }
    return true;
}
