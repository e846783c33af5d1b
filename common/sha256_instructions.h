#pragma once

// The SHA-256 compression function on the x86 SHA extensions (Intel since Ice Lake and
// Goldmont, AMD since Zen), several times faster than portable code. crypto.cpp uses it
// for every digest when the processor has the instructions and mbedTLS otherwise (or when
// a caller names the portable path); both give the same digests. Pure functions, callable
// from any thread.

#include <cstddef>
#include <cstdint>

namespace orvanta {

// True when this processor runs the SHA extensions and the SSSE3 and SSE4.1 shuffles the
// compression needs; always false on other architectures. Asked of the processor once.
bool hasSha256Instructions();

// Runs the compression over `blocks` whole 64-byte blocks at `data`, updating the eight
// working words of `state` (the standard big-endian words H0..H7 as native integers).
// Only to be called when hasSha256Instructions() is true.
void compressSha256Blocks(std::uint32_t state[8], const unsigned char* data, std::size_t blocks);

}  // namespace orvanta
