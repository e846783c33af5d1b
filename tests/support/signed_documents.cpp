#include "tests/support/signed_documents.h"

#include "tests/support/base64.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/ecp.h>
#include <mbedtls/entropy.h>
#include <mbedtls/pk.h>
#include <mbedtls/rsa.h>
#include <mbedtls/sha256.h>

#include <array>
#include <stdexcept>

namespace orvanta::test {

struct DocumentSigner::State {
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context random;
    mbedtls_pk_context key;
};

DocumentSigner::DocumentSigner(KeyType type) : state(std::make_unique<State>()) {
    mbedtls_entropy_init(&state->entropy);
    mbedtls_ctr_drbg_init(&state->random);
    mbedtls_pk_init(&state->key);
    const char seed[] = "orvanta test signer";
    int result = mbedtls_ctr_drbg_seed(&state->random, mbedtls_entropy_func, &state->entropy,
                                       reinterpret_cast<const unsigned char*>(seed), sizeof seed);
    if (result == 0) {
        result = mbedtls_pk_setup(
            &state->key,
            mbedtls_pk_info_from_type(type == KeyType::rsa ? MBEDTLS_PK_RSA : MBEDTLS_PK_ECKEY));
    }
    if (result == 0) {
        result = type == KeyType::rsa
                     ? mbedtls_rsa_gen_key(mbedtls_pk_rsa(state->key), mbedtls_ctr_drbg_random,
                                           &state->random, 1024, 65537)
                     : mbedtls_ecp_gen_key(MBEDTLS_ECP_DP_SECP256R1, mbedtls_pk_ec(state->key),
                                           mbedtls_ctr_drbg_random, &state->random);
    }
    if (result != 0) {
        throw std::runtime_error("test key generation failed");
    }
}

DocumentSigner::~DocumentSigner() {
    mbedtls_pk_free(&state->key);
    mbedtls_ctr_drbg_free(&state->random);
    mbedtls_entropy_free(&state->entropy);
}

std::string DocumentSigner::publicKeyPem() const {
    std::array<unsigned char, 4096> pem{};
    if (mbedtls_pk_write_pubkey_pem(&state->key, pem.data(), pem.size()) != 0) {
        throw std::runtime_error("public key export failed");
    }
    return reinterpret_cast<const char*>(pem.data());
}

std::string DocumentSigner::signature(std::string_view bytes) const {
    std::array<unsigned char, 32> digest{};
    mbedtls_sha256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                   digest.data(), 0);
    std::array<unsigned char, MBEDTLS_PK_SIGNATURE_MAX_SIZE> der{};
    size_t length = 0;
    if (mbedtls_pk_sign(&state->key, MBEDTLS_MD_SHA256, digest.data(), digest.size(), der.data(),
                        der.size(), &length, mbedtls_ctr_drbg_random, &state->random) != 0) {
        throw std::runtime_error("signing failed");
    }
    return {reinterpret_cast<const char*>(der.data()), length};
}

std::string DocumentSigner::sign(const std::string& payload) const {
    return R"({"payload":")" + base64Encode(payload) + R"(","signature":")" +
           base64Encode(signature(payload)) + R"("})";
}

}  // namespace orvanta::test
