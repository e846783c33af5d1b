/*
 * Runs the SHA-256 rounds with the x86 SHA instructions and tells at run time whether the
 * processor has them. Callers ask hasSha256Instructions first, because compressSha256Blocks does
 * not check again. The compression packs the eight state words into two registers, runs sixteen
 * groups of four rounds on each block, adds the state from before the block, and unpacks at the
 * end. On other architectures the query answers false and the compression does nothing.
 */
#include "common/sha256_instructions.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace orvanta {

#if defined(__x86_64__)

namespace {

// The 64 round constants: the first 32 bits of the fractional parts of the cube roots of
// the first 64 primes.
alignas(16) constexpr std::uint32_t roundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Four rounds, group `group` of 16. `words` holds the last sixteen message words, four to
// a register, register group % 4 being this group's. While the rounds run, the schedule
// finishes the next group's words (sha256msg2) and starts those three groups ahead
// (sha256msg1), which only needs words already in the registers.
template <int group>
[[gnu::target("sha,sse4.1,ssse3"), gnu::always_inline]] inline void compressGroup(
    __m128i& abef, __m128i& cdgh, __m128i (&words)[4]) {
    const __m128i current = words[group % 4];
    // The aligned load depends on the alignas(16) of the constants and on the offset being a
    // multiple of four words.
    const __m128i message = _mm_add_epi32(
        current, _mm_load_si128(reinterpret_cast<const __m128i*>(&roundConstants[4 * group])));
    // Two rounds return the new (A,B,E,F), while the old one becomes (C,D,G,H). The two variables
    // therefore swap roles here and swap back in the second call below.
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
    // Group 3 finishes words 16 to 19 and group 14 finishes words 60 to 63; group 15 has no
    // successor. The alignr picks the words seven places back, for word 16 those from 9 to 12.
    if constexpr (group >= 3 && group <= 14) {
        __m128i& next = words[(group + 1) % 4];
        const __m128i previous = words[(group + 3) % 4];
        next = _mm_sha256msg2_epu32(_mm_add_epi32(next, _mm_alignr_epi8(current, previous, 4)),
                                    current);
    }
    // The instruction reads the two low lanes, so 0x0E brings the upper two words down for rounds
    // three and four.
    abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(message, 0x0E));
    // Must follow the msg2 step, which still needs the previous group's words unchanged. Group 1
    // turns words 0 to 3 into the start of words 16 to 19.
    if constexpr (group >= 1 && group <= 12) {
        __m128i& previous = words[(group + 3) % 4];
        previous = _mm_sha256msg1_epu32(previous, current);
    }
}

template <int group>
[[gnu::target("sha,sse4.1,ssse3"), gnu::always_inline]] inline void compressGroupsFrom(
    __m128i& abef, __m128i& cdgh, __m128i (&words)[4]) {
    compressGroup<group>(abef, cdgh, words);
    // The `if constexpr` ends the template recursion; a plain `if` would keep instantiating
    // further groups.
    if constexpr (group < 15) {
        compressGroupsFrom<group + 1>(abef, cdgh, words);
    }
}

[[gnu::target("sha,sse4.1,ssse3")]] void compressWithInstructions(std::uint32_t state[8],
                                                                  const unsigned char* data,
                                                                  std::size_t blocks) {
    // The instructions keep the working variables as (A,B,E,F) and (C,D,G,H), highest
    // lane first; message words are big-endian in the input.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    // The names `badc` and `hgfe` list the lanes lowest first, whereas `abef` and `cdgh` list them
    // highest first.
    const __m128i badc =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<__m128i*>(state)), 0xB1);
    const __m128i hgfe =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<__m128i*>(state + 4)), 0x1B);
    __m128i abef = _mm_alignr_epi8(badc, hgfe, 8);
    __m128i cdgh = _mm_blend_epi16(hgfe, badc, 0xF0);

    for (; blocks > 0; --blocks, data += 64) {
        // Kept because SHA-256 adds the state from before the block to the result of its 64
        // rounds.
        const __m128i abefBefore = abef;
        const __m128i cdghBefore = cdgh;
        __m128i words[4];
        for (int index = 0; index < 4; ++index) {
            words[index] = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * index)), byteSwap);
        }
        compressGroupsFrom<0>(abef, cdgh, words);
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }

    // Undoes the packing so that memory holds A to H in order again. With zero blocks the state is
    // written back unchanged.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

bool processorHasSha256Instructions() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    // Evaluated before the next query, which overwrites `ecx`.
    const bool shuffles = (ecx & bit_SSSE3) != 0 && (ecx & bit_SSE4_1) != 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    return shuffles && (ebx & bit_SHA) != 0;
}

}  // namespace

bool hasSha256Instructions() {
    // A local static is initialised once, even when several threads make the first call together.
    static const bool present = processorHasSha256Instructions();
    return present;
}

void compressSha256Blocks(std::uint32_t state[8], const unsigned char* data, std::size_t blocks) {
    compressWithInstructions(state, data, blocks);
}

#else

bool hasSha256Instructions() {
    return false;
}

void compressSha256Blocks(std::uint32_t*, const unsigned char*, std::size_t) {}

#endif

}  // namespace orvanta
