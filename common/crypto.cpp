/*
 * Computes SHA-256 digests by one of two routes and checks signed JSON documents with mbedTLS.
 * sha256Begin picks the route once per state; sha256Update and sha256FinishHex then branch on that
 * choice, so the caller sees the same calls either way. A state lives on the heap behind its
 * handle and is wiped by the handle's deleter. verifySignedDocument parses the text, decodes two
 * base64 members, digests the payload and checks the signature, and stops with no value at the
 * first step that fails.
 */
#include "common/crypto.h"

#include "common/json.h"
#include "common/sha256_instructions.h"
#include "common/text.h"

#include <mbedtls/base64.h>
#include <mbedtls/pk.h>
#include <mbedtls/platform_util.h>
#include <mbedtls/sha256.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace orvanta {

// One digest in progress: on the processor's SHA instructions, with the partial block
// kept here, or wholly in mbedTLS where the processor lacks them.
struct Sha256State {
    bool onInstructions = false;
    mbedtls_sha256_context portable;
    // The standard SHA-256 starting value. Only the instruction path works on these words; mbedTLS
    // keeps its own inside `portable`.
    std::uint32_t words[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    unsigned char pending[64] = {};
    // Between calls this is 0 to 63, because a full block is compressed at once.
    std::size_t pendingSize = 0;
    // In bytes; padding is not counted.
    std::uint64_t totalSize = 0;
};

namespace {

// Tops up the partial block first, then compresses whole blocks straight from the input and keeps
// the rest. Feeding 100 bytes compresses one block and keeps 36; feeding 50 more takes 28 to fill
// that block and keeps 22.
void feedInstructions(Sha256State& state, const unsigned char* bytes, std::size_t size) {
    // An empty input may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (size == 0) {
        return;
    }
    state.totalSize += size;
    if (state.pendingSize > 0) {
        const std::size_t taken = std::min(size, sizeof state.pending - state.pendingSize);
        std::memcpy(state.pending + state.pendingSize, bytes, taken);
        state.pendingSize += taken;
        bytes += taken;
        size -= taken;
        // Still short of a block: going on would reset pendingSize to 0 below and lose the bytes
        // just stored.
        if (state.pendingSize < sizeof state.pending) {
            return;
        }
        compressSha256Blocks(state.words, state.pending, 1);
        state.pendingSize = 0;
    }
    const std::size_t wholeBlocks = size / 64;
    if (wholeBlocks > 0) {
        compressSha256Blocks(state.words, bytes, wholeBlocks);
    }
    std::memcpy(state.pending, bytes + wholeBlocks * 64, size % 64);
    state.pendingSize = size % 64;
}

// The standard padding: 0x80, zeros up to 56 bytes into a block, the length in bits as a
// big-endian 64-bit number.
void finishInstructions(Sha256State& state, unsigned char digest[32]) {
    const std::uint64_t bits = state.totalSize * 8;
    state.pending[state.pendingSize++] = 0x80;
    // The length needs the last 8 bytes of a block. With 55 bytes pending the marker makes 56 and
    // all fits in one block; with 56 it makes 57, so this block is zero-filled and compressed and
    // the length goes into another.
    if (state.pendingSize > 56) {
        std::memset(state.pending + state.pendingSize, 0, 64 - state.pendingSize);
        compressSha256Blocks(state.words, state.pending, 1);
        state.pendingSize = 0;
    }
    std::memset(state.pending + state.pendingSize, 0, 56 - state.pendingSize);
    for (int index = 0; index < 8; ++index) {
        // Highest byte first: a 3-byte message has 24 bits, so byte 63 becomes 0x18 and the seven
        // before it 0.
        state.pending[56 + index] = static_cast<unsigned char>(bits >> (56 - 8 * index));
    }
    compressSha256Blocks(state.words, state.pending, 1);
    for (int index = 0; index < 32; ++index) {
        digest[index] =
            static_cast<unsigned char>(state.words[index / 4] >> (24 - 8 * (index % 4)));
    }
}

}  // namespace

void Sha256StateDelete::operator()(Sha256State* state) const {
    // The state and its partial block hold pieces of what was digested, credentials among it.
    mbedtls_sha256_free(&state->portable);
    // Comes after the mbedTLS free, which needs the context intact, and before the delete, while
    // the memory is still owned. It also covers the words and pending bytes of the instruction
    // path.
    mbedtls_platform_zeroize(state, sizeof *state);
    delete state;
}

std::string sha256Hex(std::string_view bytes) {
    Sha256Context context;
    sha256Begin(context);
    sha256Update(context, bytes.data(), bytes.size());
    return sha256FinishHex(context);
}

int sha256Begin(Sha256Context& context) {
    return sha256Begin(context,
                       hasSha256Instructions() ? Sha256Path::instructions : Sha256Path::portable);
}

int sha256Begin(Sha256Context& context, Sha256Path path) {
    if (path == Sha256Path::instructions && !hasSha256Instructions()) {
        context.reset();
        return MBEDTLS_ERR_SHA256_BAD_INPUT_DATA;
    }
    context.reset(new Sha256State);
    // Done on both paths, because the deleter frees `portable` whichever path was taken.
    mbedtls_sha256_init(&context->portable);
    context->onInstructions = path == Sha256Path::instructions;
    // The 0 selects SHA-256 rather than SHA-224.
    return context->onInstructions ? 0 : mbedtls_sha256_starts(&context->portable, 0);
}

int sha256Update(Sha256Context& context, const void* data, std::size_t size) {
    if (!context) {
        return MBEDTLS_ERR_SHA256_BAD_INPUT_DATA;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (context->onInstructions) {
        feedInstructions(*context, bytes, size);
        return 0;
    }
    return mbedtls_sha256_update(&context->portable, bytes, size);
}

// Finishing mixes the padding into the state, which stays in the handle; a new digest has to start
// with sha256Begin.
std::string sha256FinishHex(Sha256Context& context) {
    if (!context) {
        return {};
    }
    std::array<unsigned char, 32> digest{};
    if (context->onInstructions) {
        finishInstructions(*context, digest.data());
    } else {
        mbedtls_sha256_finish(&context->portable, digest.data());
    }
    return hexEncode(digest.data(), digest.size());
}

void sha256Free(Sha256Context& context) {
    context.reset();
}

std::optional<std::string> base64Decode(const std::string& text) {
    const auto* source = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t length = 0;
    // A first pass without a buffer only measures: "QUI=" reports too small a buffer and a length
    // of 2. Any other error means the text is not valid base64.
    int result = mbedtls_base64_decode(nullptr, 0, &length, source, text.size());
    if (result != 0 && result != MBEDTLS_ERR_BASE64_BUFFER_TOO_SMALL) {
        return std::nullopt;
    }
    std::string bytes(length, '\0');
    if (mbedtls_base64_decode(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), &length,
                              source, text.size()) != 0) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

namespace {

// Ties the mbedTLS key to a scope, so every early return frees it. Copies are barred because two
// would free the same key data.
struct PublicKey {
    PublicKey() { mbedtls_pk_init(&context); }
    ~PublicKey() { mbedtls_pk_free(&context); }
    PublicKey(const PublicKey&) = delete;
    PublicKey& operator=(const PublicKey&) = delete;

    mbedtls_pk_context context;
};

// Checks the type before get_ref, which throws on a mismatch, and treats an empty decoded value
// like a missing one.
std::optional<std::string> decodedMember(const Json& document, const char* name) {
    const Json* member = findJsonMember(document, name);
    if (member == nullptr || !member->is_string()) {
        return std::nullopt;
    }
    auto bytes = base64Decode(member->get_ref<const std::string&>());
    if (!bytes || bytes->empty()) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

std::optional<std::string> verifySignedDocument(std::string_view document,
                                                const std::string& publicKeyPem) {
    // parseJson refuses deep nesting before it builds anything: 8 MiB of '[' would
    // otherwise become millions of nested arrays.
    const Json parsed = parseJson(document);
    // Text that failed to parse arrives as a discarded value, which is no object either, so this
    // one test covers both.
    if (!parsed.is_object()) {
        return std::nullopt;
    }
    auto payload = decodedMember(parsed, "payload");
    auto signature = decodedMember(parsed, "signature");
    if (!payload || !signature) {
        return std::nullopt;
    }

    std::array<unsigned char, 32> digest{};
    // Covers the decoded bytes, not their base64 text, so the bytes returned at the end are
    // exactly those the signature was checked against.
    if (mbedtls_sha256(reinterpret_cast<const unsigned char*>(payload->data()), payload->size(),
                       digest.data(), 0) != 0) {
        return std::nullopt;
    }

    // PEM parsing needs the terminating NUL counted in the length.
    PublicKey key;
    if (mbedtls_pk_parse_public_key(&key.context,
                                    reinterpret_cast<const unsigned char*>(publicKeyPem.c_str()),
                                    publicKeyPem.size() + 1) != 0 ||
        !mbedtls_pk_can_do(&key.context, MBEDTLS_PK_ECDSA)) {
        return std::nullopt;
    }
    if (mbedtls_pk_verify(&key.context, MBEDTLS_MD_SHA256, digest.data(), digest.size(),
                          reinterpret_cast<const unsigned char*>(signature->data()),
                          signature->size()) != 0) {
        return std::nullopt;
    }
    return payload;
}

void wipeBytes(void* bytes, std::size_t size) {
    mbedtls_platform_zeroize(bytes, size);
}

}  // namespace orvanta
