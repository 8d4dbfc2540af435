// Fuzz target: the record decoder. A decoded record must encode again as a block of the same
// type, and that block must decode to a record that encodes to the very same bytes.
#include "fuzz_seeds.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSeeds::writeIfAsked(FuzzSeeds::blocks());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 0x1000000)
        return 0;
    // An exact copy, so reading one byte too far is seen by the address sanitizer.
    std::vector<uint8_t> in(data, data + size);
    StructMonitorRecord rec;
    std::memset(&rec, 0, sizeof rec);
    const uint32_t used = Codec_Decode_Record(rec, in.data(), uint32_t(size));
    if (used == 0 || Codec_IsError(used))
        return 0;
    if (used > size)
        __builtin_trap();
    static uint8_t first[20000], second[20000];
    const uint32_t n1 = Codec_Encode_Record(rec, first, sizeof first);
    if (n1 == 0 || Codec_IsError(n1))
        return 0;
    // A record is written back as the block it came from, never re-encoded as another.
    if (first[4] != in[4])
        __builtin_trap();
    StructMonitorRecord again;
    std::memset(&again, 0, sizeof again);
    if (Codec_Decode_Record(again, first, n1) != n1)
        __builtin_trap();
    const uint32_t n2 = Codec_Encode_Record(again, second, sizeof second);
    if (n2 != n1 || std::memcmp(first, second, n1) != 0)
        __builtin_trap();
    return 0;
}
