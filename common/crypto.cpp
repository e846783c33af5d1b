#include "common/crypto.h"

#include "common/json.h"
#include "common/text.h"

#include <mbedtls/base64.h>
#include <mbedtls/pk.h>
#include <mbedtls/platform_util.h>
#include <mbedtls/sha256.h>

#include <array>
#include <cstdint>

namespace orvanta {

void Sha256StateDelete::operator()(mbedtls_sha256_context* state) const {
    mbedtls_sha256_free(state);
    delete state;
}

std::string sha256Hex(std::string_view bytes) {
    Sha256Context context;
    sha256Begin(context);
    sha256Update(context, bytes.data(), bytes.size());
    return sha256FinishHex(context);
}

int sha256Begin(Sha256Context& context) {
    context.reset(new mbedtls_sha256_context);
    mbedtls_sha256_init(context.get());
    return mbedtls_sha256_starts(context.get(), 0);
}

int sha256Update(Sha256Context& context, const void* data, std::size_t size) {
    if (!context) {
        return MBEDTLS_ERR_SHA256_BAD_INPUT_DATA;
    }
    return mbedtls_sha256_update(context.get(), static_cast<const unsigned char*>(data), size);
}

std::string sha256FinishHex(Sha256Context& context) {
    if (!context) {
        return {};
    }
    std::array<unsigned char, 32> digest{};
    mbedtls_sha256_finish(context.get(), digest.data());
    return hexEncode(digest.data(), digest.size());
}

void sha256Free(Sha256Context& context) {
    context.reset();
}

std::optional<std::string> base64Decode(const std::string& text) {
    const auto* source = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t length = 0;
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

struct PublicKey {
    PublicKey() { mbedtls_pk_init(&context); }
    ~PublicKey() { mbedtls_pk_free(&context); }
    PublicKey(const PublicKey&) = delete;
    PublicKey& operator=(const PublicKey&) = delete;

    mbedtls_pk_context context;
};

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
    if (!parsed.is_object()) {
        return std::nullopt;
    }
    auto payload = decodedMember(parsed, "payload");
    auto signature = decodedMember(parsed, "signature");
    if (!payload || !signature) {
        return std::nullopt;
    }

    std::array<unsigned char, 32> digest{};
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

void wipeText(std::string& text) {
    mbedtls_platform_zeroize(text.data(), text.size());
    text.clear();
}

}  // namespace orvanta
