// Checksum32 against the rule written out bit by bit: the reflected CRC-32 table entry of the
// byte and the low bits, added (not combined by exclusive-or) to the shifted sum, no inversion.
#include <cstdio>

#include "FuzzSupport.h"
#include "Std/StrUtils.h"

namespace {

unsigned TableEntry(unsigned index) {
    unsigned c = index;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    return c;
}

unsigned ReferenceChecksum(const uint8_t* data, size_t size) {
    unsigned c = 0;
    for (size_t i = 0; i < size; ++i) c = (c >> 8) + TableEntry((data[i] ^ c) & 0xFF);
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    Fuzz::EndOfBlock<char> block(text, false);
    unsigned expected = ReferenceChecksum(data, size);
    FUZZ_CHECK(StrUtils::Checksum32(block.Text(), static_cast<int>(size)) == expected);
    FUZZ_CHECK(StrUtils::Checksum32(text) == expected);
    FUZZ_CHECK(StrUtils::Checksum32(block.Text(), -static_cast<int>(size) - 1) == 0);
    return 0;
}
