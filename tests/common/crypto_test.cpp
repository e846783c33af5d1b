#include "common/crypto.h"

#include <gtest/gtest.h>
#include <mbedtls/base64.h>
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/ecp.h>
#include <mbedtls/entropy.h>
#include <mbedtls/pk.h>
#include <mbedtls/rsa.h>
#include <mbedtls/sha256.h>

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvanta {
namespace {

TEST(Sha256, GivesTheKnownDigests) {
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(sha256Hex(std::string("a\0b", 3)), sha256Hex(std::string("a\0b", 3)));
    EXPECT_NE(sha256Hex(std::string("a\0b", 3)), sha256Hex("a"));
}

TEST(Sha256, StreamingInBlocksOfAnySizeMatchesTheOneCallDigest) {
    std::string data(100'003, '\0');
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>((i * 131 + 7) % 251);
    }
    const std::string expected = sha256Hex(data);
    for (size_t block : {1u, 7u, 64u, 65u, 4096u, 65536u, 200000u}) {
        Sha256Context context;
        ASSERT_EQ(sha256Begin(context), 0);
        for (size_t offset = 0; offset < data.size(); offset += block) {
            ASSERT_EQ(sha256Update(context, data.data() + offset,
                                   std::min(block, data.size() - offset)),
                      0);
        }
        EXPECT_EQ(sha256FinishHex(context), expected) << "block " << block;
    }
}

TEST(Sha256, AnEmptyHandleIsRefusedAndFreeLeavesTheHandleEmpty) {
    Sha256Context context;
    EXPECT_NE(sha256Update(context, "x", 1), 0);
    EXPECT_EQ(sha256FinishHex(context), "");

    ASSERT_EQ(sha256Begin(context), 0);
    Sha256Context moved = std::move(context);
    sha256Update(moved, "abc", 3);
    sha256Free(context);
    EXPECT_EQ(sha256FinishHex(moved), sha256Hex("abc"));
    sha256Free(moved);
    EXPECT_FALSE(moved);
}

TEST(Base64Decode, AcceptsOnlyStrictStandardBase64) {
    struct Case {
        std::string text;
        std::optional<std::string> bytes;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"YWJj", "abc"},
        {"YWI=", "ab"},
        {"YQ==", "a"},
        {"Pz8/", "???"},
        {"+/+/", "\xfb\xff\xbf"},
        {"YWJj\nYWJj", "abcabc"},
        {"YWJj\r\nYWJj\r\n", "abcabc"},
        {"YWJj  ", "abc"},
        {"YWJj  \nYQ==", "abca"},
        {"YWI", std::nullopt},       // missing '='
        {"YQ=", std::nullopt},       // missing one of two '='
        {"Pz8_", std::nullopt},      // URL-safe alphabet
        {"Pz8-", std::nullopt},
        {"YW Jj", std::nullopt},     // inner space
        {"YWJj\tYWJj", std::nullopt},
        {"Y===", std::nullopt},
        {"YQ==YQ==", std::nullopt},  // '=' not at the very end
        {"Y", std::nullopt},
        {"YWJj!", std::nullopt},
        {"YWJ\xc3\xa9", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64Decode(c.text), c.bytes) << c.text;
    }
}

std::string base64(std::string_view bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    size_t length = 0;
    mbedtls_base64_encode(reinterpret_cast<unsigned char*>(text.data()), text.size(), &length,
                          reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    text.resize(length);
    return text;
}

// A key pair made for one test run; only its public half is handed to the code under test.
class TestKey {
public:
    explicit TestKey(mbedtls_pk_type_t type) {
        mbedtls_entropy_init(&entropy_);
        mbedtls_ctr_drbg_init(&random_);
        mbedtls_pk_init(&key_);
        const char seed[] = "orvanta signed document test";
        int result = mbedtls_ctr_drbg_seed(&random_, mbedtls_entropy_func, &entropy_,
                                           reinterpret_cast<const unsigned char*>(seed), sizeof seed);
        if (result == 0) {
            result = mbedtls_pk_setup(&key_, mbedtls_pk_info_from_type(type));
        }
        if (result == 0) {
            result = type == MBEDTLS_PK_RSA
                         ? mbedtls_rsa_gen_key(mbedtls_pk_rsa(key_), mbedtls_ctr_drbg_random,
                                               &random_, 1024, 65537)
                         : mbedtls_ecp_gen_key(MBEDTLS_ECP_DP_SECP256R1, mbedtls_pk_ec(key_),
                                               mbedtls_ctr_drbg_random, &random_);
        }
        if (result != 0) {
            throw std::runtime_error("test key generation failed");
        }
    }
    ~TestKey() {
        mbedtls_pk_free(&key_);
        mbedtls_ctr_drbg_free(&random_);
        mbedtls_entropy_free(&entropy_);
    }
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;

    std::string publicPem() {
        std::array<unsigned char, 4096> pem{};
        if (mbedtls_pk_write_pubkey_pem(&key_, pem.data(), pem.size()) != 0) {
            throw std::runtime_error("public key export failed");
        }
        return reinterpret_cast<const char*>(pem.data());
    }

    // DER signature over the SHA-256 of `bytes`.
    std::string sign(std::string_view bytes) {
        std::array<unsigned char, 32> digest{};
        mbedtls_sha256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                       digest.data(), 0);
        std::array<unsigned char, MBEDTLS_PK_SIGNATURE_MAX_SIZE> signature{};
        size_t length = 0;
        if (mbedtls_pk_sign(&key_, MBEDTLS_MD_SHA256, digest.data(), digest.size(),
                            signature.data(), signature.size(), &length, mbedtls_ctr_drbg_random,
                            &random_) != 0) {
            throw std::runtime_error("signing failed");
        }
        return {reinterpret_cast<const char*>(signature.data()), length};
    }

private:
    mbedtls_entropy_context entropy_;
    mbedtls_ctr_drbg_context random_;
    mbedtls_pk_context key_;
};

std::string document(const std::string& payloadMember, const std::string& signatureMember) {
    return R"({"payload":)" + payloadMember + R"(,"signature":)" + signatureMember + "}";
}

std::string jsonString(const std::string& text) {
    return "\"" + text + "\"";
}

TEST(VerifySignedDocument, ReturnsThePayloadOnlyForAGoodSignatureOfTheKey) {
    TestKey key(MBEDTLS_PK_ECKEY);
    TestKey otherKey(MBEDTLS_PK_ECKEY);
    TestKey rsaKey(MBEDTLS_PK_RSA);
    const std::string publicKey = key.publicPem();

    const std::string payload = R"({"sequence":17,"hosts":["a.example"]})";  // length 37: one '='
    ASSERT_EQ(base64(payload).back(), '=');
    const std::string payload64 = base64(payload);
    const std::string signature64 = base64(key.sign(payload));
    // Bytes whose base64 holds '/' and '+', so the URL-safe form differs.
    const std::string slashy = "\xff\xef\xbe?>";
    const std::string slashy64 = base64(slashy);
    ASSERT_NE(slashy64.find_first_of("+/"), std::string::npos);
    std::string urlSafe64 = slashy64;
    for (char& c : urlSafe64) {
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    }

    struct Case {
        const char* name;
        std::string document;
        std::string publicKey;
        std::optional<std::string> payload;
    };
    const std::vector<Case> cases = {
        {"good", document(jsonString(payload64), jsonString(signature64)), publicKey, payload},
        {"reordered and extra members",
         R"({"note":"x","signature":)" + jsonString(signature64) + R"(,"payload":)" +
             jsonString(payload64) + "}",
         publicKey, payload},
        {"URL-safe payload", document(jsonString(urlSafe64), jsonString(base64(key.sign(slashy)))),
         publicKey, std::nullopt},
        {"standard form of the same bytes",
         document(jsonString(slashy64), jsonString(base64(key.sign(slashy)))), publicKey, slashy},
        {"payload without its trailing =",
         document(jsonString(payload64.substr(0, payload64.size() - 1)), jsonString(signature64)),
         publicKey, std::nullopt},
        {"bad base64 signature", document(jsonString(payload64), jsonString("*" + signature64)),
         publicKey, std::nullopt},
        {"empty payload", document(jsonString(""), jsonString(base64(key.sign("")))), publicKey,
         std::nullopt},
        {"empty signature", document(jsonString(payload64), jsonString("")), publicKey, std::nullopt},
        {"signature over the base64 text", document(jsonString(payload64), jsonString(base64(key.sign(payload64)))),
         publicKey, std::nullopt},
        {"other payload", document(jsonString(base64(payload + " ")), jsonString(signature64)), publicKey,
         std::nullopt},
        {"signature is a number", document(jsonString(payload64), "12"), publicKey, std::nullopt},
        {"payload missing", R"({"signature":)" + jsonString(signature64) + "}", publicKey,
         std::nullopt},
        {"signature missing", R"({"payload":)" + jsonString(payload64) + "}", publicKey,
         std::nullopt},
        {"array", "[" + jsonString(payload64) + "," + jsonString(signature64) + "]", publicKey,
         std::nullopt},
        {"not JSON", "payload=" + payload64, publicKey, std::nullopt},
        {"JSON with a comment",
         "/* c */" + document(jsonString(payload64), jsonString(signature64)), publicKey, std::nullopt},
        {"another key", document(jsonString(payload64), jsonString(signature64)), otherKey.publicPem(),
         std::nullopt},
        {"RSA key", document(jsonString(payload64), jsonString(base64(rsaKey.sign(payload)))),
         rsaKey.publicPem(), std::nullopt},
        {"key that is no key", document(jsonString(payload64), jsonString(signature64)),
         "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(verifySignedDocument(c.document, c.publicKey), c.payload) << c.name;
    }
}

}  // namespace
}  // namespace orvanta
