/*
 * Checks the SHA-256 digest, the strict base64 decoder and the verification of signed documents.
 * The digest is tested in one call and as a stream of begin, update and finish, on the portable
 * path and on the processor's SHA instructions, with published digests and mbedTLS as references.
 * The document tests sign with keys made during the run, wrap payload and signature in JSON and
 * expect either the decoded payload or no value. Two documents of equal size are also timed
 * against each other to bound the cost of deep nesting.
 */
#include "common/crypto.h"

#include "common/sha256_instructions.h"
#include "common/text.h"

#include "tests/support/base64.h"
#include "tests/support/signed_documents.h"
#include "tests/support/timing.h"

#include <gtest/gtest.h>
#include <mbedtls/sha256.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvanta {
namespace {

TEST(Sha256, GivesTheKnownDigests) {
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // This message has 56 bytes. The padding byte and the 8-byte length no longer fit into the
    // same 64-byte block, so the digest needs a second one.
    EXPECT_EQ(sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(sha256Hex(std::string("a\0b", 3)), sha256Hex(std::string("a\0b", 3)));
    // The length is given because the literal would otherwise end at its NUL. The digest must take
    // in the bytes after the NUL as well.
    EXPECT_NE(sha256Hex(std::string("a\0b", 3)), sha256Hex("a"));
}

TEST(Sha256, StreamingInBlocksOfAnySizeMatchesTheOneCallDigest) {
    // The length is a multiple of none of the block sizes above 1, so each of those streams ends
    // in a short piece. With 64-byte blocks, 1,562 full ones are followed by 35 bytes.
    std::string data(100'003, '\0');
    for (size_t i = 0; i < data.size(); ++i) {
        // The pattern repeats after 251 bytes, which is prime and so never falls in step with
        // 64-byte blocks. A block that is skipped, repeated or swapped changes the digest.
        data[i] = static_cast<char>((i * 131 + 7) % 251);
    }
    const std::string expected = sha256Hex(data);
    // The last size is larger than the data, so everything goes in with a single update.
    for (size_t block : {1u, 7u, 64u, 65u, 4096u, 65536u, 200000u}) {
        Sha256Context context;
        ASSERT_EQ(sha256Begin(context), 0);
        for (size_t offset = 0; offset < data.size(); offset += block) {
            ASSERT_EQ(
                sha256Update(context, data.data() + offset, std::min(block, data.size() - offset)),
                0);
        }
        EXPECT_EQ(sha256FinishHex(context), expected) << "block " << block;
    }
}

// Each test below runs on both paths: the portable one on every machine, the instruction
// one where the processor has it.
class Sha256OnPath : public ::testing::TestWithParam<Sha256Path> {
protected:
    // A skip in SetUp keeps the test body from running, so a machine without the instructions
    // reports these tests as skipped and not as passed.
    void SetUp() override {
        if (GetParam() == Sha256Path::instructions && !hasSha256Instructions()) {
            GTEST_SKIP() << "this processor lacks the SHA extensions: only the portable path runs";
        }
    }

    // The digest of `bytes` on this test's path, fed as two pieces cut at `split`.
    std::string digest(std::string_view bytes, size_t split = 0) const {
        Sha256Context context;
        EXPECT_EQ(sha256Begin(context, GetParam()), 0);
        sha256Update(context, bytes.data(), split);
        sha256Update(context, bytes.data() + split, bytes.size() - split);
        return sha256FinishHex(context);
    }
};

TEST_P(Sha256OnPath, GivesTheKnownDigests) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmno"
         "ijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1'000'000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& [input, expected] : cases) {
        // Only the first 16 characters and the size are printed, since one input is a million
        // bytes long.
        EXPECT_EQ(digest(input), expected)
            << input.substr(0, 16) << ", " << input.size() << " bytes";
    }
}

// Every length across the block and padding edges (55, 56, 63, 64 bytes and their
// multiples), whole and split at every point, against mbedTLS's one-call digest.
TEST_P(Sha256OnPath, EveryLengthAndSplitMatchesThePortableDigest) {
    // 260 bytes reach past four full blocks of 64, which end at 256.
    std::string data(260, '\0');
    for (size_t i = 0; i < data.size(); ++i) {
        // 167 is odd, so the first 256 positions take every byte value exactly once, including
        // those that are negative as a signed char.
        data[i] = static_cast<char>((i * 167 + 13) % 256);
    }
    for (size_t length = 0; length <= data.size(); ++length) {
        unsigned char portable[32];
        // The final 0 selects SHA-256; a 1 would give SHA-224.
        ASSERT_EQ(mbedtls_sha256(reinterpret_cast<const unsigned char*>(data.data()), length,
                                 portable, 0),
                  0);
        const std::string expected = hexEncode(portable, sizeof portable);
        ASSERT_EQ(sha256Hex(std::string_view(data.data(), length)), expected) << length;
        // Below 130 bytes, a little over two blocks, every split is tried. From there on only
        // every seventh is, which keeps the number of digests down.
        for (size_t split = 0; split <= length; split += length < 130 ? 1 : 7) {
            // ASSERT ends the test at the first mismatch, so one fault does not print thousands of
            // lines.
            ASSERT_EQ(digest(std::string_view(data.data(), length), split), expected)
                << length << " split " << split;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, Sha256OnPath,
                         ::testing::Values(Sha256Path::portable, Sha256Path::instructions),
                         [](const ::testing::TestParamInfo<Sha256Path>& info) {
                             // The name becomes the end of the test's name, so a report or a
                             // filter shows the path in place of an index.
                             return info.param == Sha256Path::portable ? "portable"
                                                                       : "instructions";
                         });

// The processor's own answer, read here apart from the code under test: the SHA
// extensions (leaf 7, EBX bit 29) and the SSSE3 and SSE4.1 shuffles (leaf 1, ECX bits 9
// and 19) that the compression uses.
bool cpuidShowsSha256Instructions() {
#if defined(__x86_64__)
    // Both calls below write to these same four variables, so the bit from leaf 7 has to be tested
    // before leaf 1 is read.
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // The call returns 0 when the processor does not offer the leaf, and the registers then hold
    // no answer.
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0 || (ebx >> 29 & 1) == 0) {
        return false;
    }
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    return (ecx >> 9 & 1) != 0 && (ecx >> 19 & 1) != 0;
#else
    // Builds for other processors expect the portable path only, and the test below then requires
    // the instruction path to be refused.
    return false;
#endif
}

// The comparisons hold in both directions: instructions that are present but not used fail the
// test just as absent ones that are claimed.
TEST(Sha256Instructions, AreUsedExactlyWhenTheProcessorReportsThem) {
    const bool reported = cpuidShowsSha256Instructions();
    // The property goes into the test report, which shows whether a run covered the instruction
    // path or skipped it.
    RecordProperty("sha_instructions", reported ? "yes" : "no");
    EXPECT_EQ(hasSha256Instructions(), reported);
    Sha256Context context;
    EXPECT_EQ(sha256Begin(context, Sha256Path::instructions) == 0, reported);
    // A refused start must leave the handle empty, so that later calls on it fail in the way the
    // next test expects.
    EXPECT_EQ(context != nullptr, reported);
}

// An empty handle gives a nonzero result on update and an empty string on finish, which cannot be
// mistaken for a digest of 64 hex digits.
TEST(Sha256, AnEmptyHandleIsRefusedAndFreeLeavesTheHandleEmpty) {
    Sha256Context context;
    EXPECT_NE(sha256Update(context, "x", 1), 0);
    EXPECT_EQ(sha256FinishHex(context), "");

    ASSERT_EQ(sha256Begin(context), 0);
    // The move hands the state over, so freeing the old handle below must not disturb the digest
    // that goes on in the new one.
    Sha256Context moved = std::move(context);
    sha256Update(moved, "abc", 3);
    sha256Free(context);
    EXPECT_EQ(sha256FinishHex(moved), sha256Hex("abc"));
    // Freeing after the finish must also be allowed, and the handle has to be empty afterwards.
    sha256Free(moved);
    EXPECT_FALSE(moved);
}

// Line breaks are accepted between groups of four characters, and spaces only at the end of a
// line. Tabs, inner spaces and the URL-safe letters are refused. As a worked row, + is 62 and / is
// 63, so "+/+/" gives the bits 111110 111111 111110 111111, which are the bytes FB FF BF.
TEST(Base64Decode, AcceptsOnlyStrictStandardBase64) {
    struct Case {
        std::string text;
        // No value means refused. Empty text is valid and decodes to an empty string, so the two
        // results must stay distinct.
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
        {"YWI", std::nullopt},   // missing '='
        {"YQ=", std::nullopt},   // missing one of two '='
        {"Pz8_", std::nullopt},  // URL-safe alphabet
        {"Pz8-", std::nullopt},
        {"YW Jj", std::nullopt},  // inner space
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

using test::base64Encode;
using test::DocumentSigner;

// The members are inserted as finished JSON, so a row can pass a bare number where a string
// belongs.
std::string document(const std::string& payloadMember, const std::string& signatureMember) {
    return R"({"payload":)" + payloadMember + R"(,"signature":)" + signatureMember + "}";
}

// Nothing is escaped, which is enough for base64 text because its alphabet has neither quotes nor
// backslashes.
std::string jsonString(const std::string& text) {
    return "\"" + text + "\"";
}

// The signature covers the decoded payload bytes and not their base64 text, as the row that signs
// the text shows. Several rows carry a signature that fits their payload and are still refused,
// for a URL-safe spelling, an empty payload or an RSA key, so the signature is not the only
// condition.
TEST(VerifySignedDocument, ReturnsThePayloadOnlyForAGoodSignatureOfTheKey) {
    DocumentSigner key;
    DocumentSigner otherKey;
    DocumentSigner rsaKey(DocumentSigner::KeyType::rsa);
    const std::string publicKey = key.publicKeyPem();

    const std::string payload = R"({"sequence":17,"hosts":["a.example"]})";  // length 37: one '='
    // The row that drops the trailing = needs a payload whose base64 ends in one.
    ASSERT_EQ(base64Encode(payload).back(), '=');
    const std::string payload64 = base64Encode(payload);
    const std::string signature64 = base64Encode(key.signature(payload));
    // Bytes whose base64 holds '/' and '+', so the URL-safe form differs.
    const std::string slashy = "\xff\xef\xbe?>";
    // These five bytes encode to "/+++Pz4=", and the loop below turns that into "_---Pz4=". The
    // two rows that use them share bytes and key, so the alphabet alone decides between refusal
    // and success.
    const std::string slashy64 = base64Encode(slashy);
    ASSERT_NE(slashy64.find_first_of("+/"), std::string::npos);
    std::string urlSafe64 = slashy64;
    for (char& c : urlSafe64) {
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    }

    struct Case {
        const char* name;
        std::string document;
        std::string publicKey;
        // The decoded payload that must come back, or no value when the document has to be
        // refused.
        std::optional<std::string> payload;
    };
    const std::vector<Case> cases = {
        {"good", document(jsonString(payload64), jsonString(signature64)), publicKey, payload},
        {"reordered and extra members",
         R"({"note":"x","signature":)" + jsonString(signature64) + R"(,"payload":)" +
             jsonString(payload64) + "}",
         publicKey, payload},
        {"URL-safe payload",
         document(jsonString(urlSafe64), jsonString(base64Encode(key.signature(slashy)))),
         publicKey, std::nullopt},
        {"standard form of the same bytes",
         document(jsonString(slashy64), jsonString(base64Encode(key.signature(slashy)))), publicKey,
         slashy},
        {"payload without its trailing =",
         document(jsonString(payload64.substr(0, payload64.size() - 1)), jsonString(signature64)),
         publicKey, std::nullopt},
        {"bad base64 signature", document(jsonString(payload64), jsonString("*" + signature64)),
         publicKey, std::nullopt},
        {"empty payload", document(jsonString(""), jsonString(base64Encode(key.signature("")))),
         publicKey, std::nullopt},
        {"empty signature", document(jsonString(payload64), jsonString("")), publicKey,
         std::nullopt},
        {"signature over the base64 text",
         document(jsonString(payload64), jsonString(base64Encode(key.signature(payload64)))),
         publicKey, std::nullopt},
        {"other payload",
         document(jsonString(base64Encode(payload + " ")), jsonString(signature64)), publicKey,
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
         "/* c */" + document(jsonString(payload64), jsonString(signature64)), publicKey,
         std::nullopt},
        {"another key", document(jsonString(payload64), jsonString(signature64)),
         otherKey.publicKeyPem(), std::nullopt},
        {"RSA key",
         document(jsonString(payload64), jsonString(base64Encode(rsaKey.signature(payload)))),
         rsaKey.publicKeyPem(), std::nullopt},
        {"key that is no key", document(jsonString(payload64), jsonString(signature64)),
         "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(verifySignedDocument(c.document, c.publicKey), c.payload) << c.name;
    }
}

// A downloaded document nested deeply is refused before anything is built from it:
// millions of nested arrays would take seconds and hundreds of megabytes.
TEST(VerifySignedDocument, RefusesDeepNestingAsFastAsAFlatDocumentOfTheSameSize) {
    DocumentSigner key;
    const std::size_t size = 8 * 1024 * 1024;
    const std::string deep(size, '[');
    // The text around the filler, {"note":" and "}, takes 11 characters, so both documents have
    // exactly the same size. This one is valid JSON and is refused because it has no payload or
    // signature.
    const std::string flat = R"({"note":")" + std::string(size - 11, 'x') + R"("})";
    ASSERT_EQ(flat.size(), size);
    const std::string publicKey = key.publicKeyPem();
    const double flatMs = test::millisecondsOf(
        [&] { EXPECT_EQ(verifySignedDocument(flat, publicKey), std::nullopt); });
    const double deepMs = test::millisecondsOf(
        [&] { EXPECT_EQ(verifySignedDocument(deep, publicKey), std::nullopt); });
    // The bound is relative to the flat document, so it holds on slow machines too; the 50 ms
    // cover noise when both times are short.
    EXPECT_LT(deepMs, 5 * flatMs + 50);

    // At the limit a document still verifies; one level more and it does not.
    const std::string payload = "signed";
    const std::string signature64 = base64Encode(key.signature(payload));
    // The outer object counts as one level, so `levels` of 64 means 63 nested arrays inside it.
    // `levels` must be at least 1.
    const auto nestedNote = [&](int levels) {
        return R"({"note":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') +
               R"(,"payload":")" + base64Encode(payload) + R"(","signature":")" + signature64 +
               R"("})";
    };
    // The signature covers only the payload, so the note can change without breaking it and the
    // depth alone separates these two results.
    EXPECT_EQ(verifySignedDocument(nestedNote(64), publicKey), payload);
    EXPECT_EQ(verifySignedDocument(nestedNote(65), publicKey), std::nullopt);
}

}  // namespace
}  // namespace orvanta
