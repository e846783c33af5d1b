/*
 * Pins down which update manifests are accepted and what is read out of them. The cases start from
 * a small valid manifest and change it. Where acceptance is tested, the result is signed with a
 * key made for the test and goes through verifiedManifest; where only the reading of fields
 * matters, the bare text goes to parseManifest. The rest covers the signature check, the built-in
 * public key and the helpers that read a member only when it has the right type.
 */
#include "service/update_manifest.h"

#include "tests/support/signed_documents.h"

#include <gtest/gtest.h>
#include <mbedtls/pk.h>

#include <functional>
#include <string>
#include <vector>

namespace orvanta::service {
namespace {

using test::DocumentSigner;

// 64 lower-case hex digits. The upper-case case below replaces the first 16 with the same digits
// in capitals, so only the letter case differs.
const std::string sha = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A manifest with only its required members.
Json minimalManifest() {
    // Valid as it stands, and built anew on each call, so a refusal in a case comes from that
    // case's own change and does not carry over to the next.
    return Json::parse(R"({"sequence":5,"latest":{"version":"1.1.0","build":11,"sha256":")" + sha +
                       R"(","size":1048576,"urls":["https://dl.example/a.exe"]}})");
}

TEST(UpdateManifest, acceptsOrRefusesSignedPayloads) {
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        bool accepted;
    };
    // The large numbers catch careless narrowing: 4294967346 is 2^32 + 50 and would pass as
    // rollout 50 if cut to 32 bits, and 4294967306 is 2^32 + 10, which would pass as Windows 10.
    // 9223372036854775808 is 2^63, one more than int64 holds. 3.0 and 1.5e6 are whole in value but
    // floating point in JSON, and are refused for that.
    const std::vector<Case> cases = {
        {"required members only", [](Json&) {}, true},
        {"rollout 0", [](Json& m) { m["rollout"] = 0; }, true},
        {"rollout 101", [](Json& m) { m["rollout"] = 101; }, false},
        {"rollout -1", [](Json& m) { m["rollout"] = -1; }, false},
        {"rollout that narrows to 50", [](Json& m) { m["rollout"] = 4294967346LL; }, false},
        {"sequence 0", [](Json& m) { m["sequence"] = 0; }, false},
        {"sequence 3.0", [](Json& m) { m["sequence"] = 3.0; }, false},
        {"sequence beyond int64", [](Json& m) { m["sequence"] = 18446744073709551615ULL; }, false},
        {"negative minimum build", [](Json& m) { m["minimum_build"] = -1; }, false},
        {"minimum build beyond int64", [](Json& m) { m["minimum_build"] = 9223372036854775808ULL; },
         false},
        {"build below the minimum build", [](Json& m) { m["minimum_build"] = 12; }, false},
        {"build equal to the minimum build", [](Json& m) { m["minimum_build"] = 11; }, true},
        {"no latest", [](Json& m) { m.erase("latest"); }, false},
        {"latest not an object", [](Json& m) { m["latest"] = "1.1.0"; }, false},
        {"empty version", [](Json& m) { m["latest"]["version"] = ""; }, false},
        {"build 0", [](Json& m) { m["latest"]["build"] = 0; }, false},
        {"upper-case sha256",
         [](Json& m) { m["latest"]["sha256"] = "0123456789ABCDEF" + sha.substr(16); }, false},
        {"63-character sha256", [](Json& m) { m["latest"]["sha256"] = sha.substr(1); }, false},
        {"65-character sha256", [](Json& m) { m["latest"]["sha256"] = sha + "0"; }, false},
        {"size 0", [](Json& m) { m["latest"]["size"] = 0; }, false},
        {"size as text", [](Json& m) { m["latest"]["size"] = "1048576"; }, false},
        {"size 1.5e6", [](Json& m) { m["latest"]["size"] = 1.5e6; }, false},
        {"negative size", [](Json& m) { m["latest"]["size"] = -1; }, false},
        {"no https address",
         [](Json& m) {
             // None of the three counts as an address: the wrong scheme, a scheme with nothing
             // after it, and a number. A release without a usable address is refused.
             m["latest"]["urls"] = Json::array({"http://dl.example/a.exe", "https://", 5});
         },
         false},
        {"min_windows without a point", [](Json& m) { m["latest"]["min_windows"] = "10"; }, false},
        {"min_windows beyond int32", [](Json& m) { m["latest"]["min_windows"] = "4294967306.0"; },
         false},
        {"min_windows as a number", [](Json& m) { m["latest"]["min_windows"] = 10; }, true},
    };
    DocumentSigner signer;
    const std::string key = signer.publicKeyPem();
    for (const Case& wanted : cases) {
        Json manifest = minimalManifest();
        wanted.change(manifest);
        // Signed after the change, so the signature fits each altered text and only the content
        // can decide the result.
        EXPECT_EQ(verifiedManifest(signer.sign(manifest.dump()), key).has_value(), wanted.accepted)
            << wanted.name;
    }
}

TEST(UpdateManifest, readsEveryFieldAndItsDefaults) {
    std::optional<UpdateManifest> minimal = parseManifest(minimalManifest().dump());
    ASSERT_TRUE(minimal);
    // Absent optional members take defaults: no minimum build, a rollout to everyone, Windows 6.1.
    EXPECT_EQ(minimal->minimumBuild, 0);
    EXPECT_EQ(minimal->rollout, 100);
    EXPECT_TRUE(minimal->mirrors.empty());
    EXPECT_EQ(minimal->latest.minWindowsMajor, 6);
    EXPECT_EQ(minimal->latest.minWindowsMinor, 1);
    EXPECT_TRUE(minimal->latest.notes.empty());

    Json full = minimalManifest();
    full["channel"] = "stable";
    full["minimum_build"] = 9;
    full["rollout"] = 50.0;  // not an integer: the default stands
    full["mirrors"] =
        Json::array({"https://m1.example/manifest.json", "http://m2.example/", "https://"});
    // Unusable entries are dropped one by one and the others keep their order; the same holds for
    // mirrors and for notes, where the "ru" value 5 is not text.
    full["latest"]["urls"] =
        Json::array({"ftp://x", "https://dl.example/a.exe", "https://b.example/b"});
    full["latest"]["notes"] = {{"en", "text"}, {"ru", 5}};
    // Only the first two parts are kept, giving 10 and 0.
    full["latest"]["min_windows"] = "10.0.19041";
    full["latest"]["published"] = "2026-12-01";
    std::optional<UpdateManifest> read = parseManifest(full.dump());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->sequence, 5);
    EXPECT_EQ(read->channel, "stable");
    EXPECT_EQ(read->minimumBuild, 9);
    EXPECT_EQ(read->rollout, 100);
    EXPECT_EQ(read->mirrors, std::vector<std::string>{"https://m1.example/manifest.json"});
    EXPECT_EQ(read->latest.version, "1.1.0");
    EXPECT_EQ(read->latest.build, 11);
    EXPECT_EQ(read->latest.sha256, sha);
    EXPECT_EQ(read->latest.size, 1048576u);
    EXPECT_EQ(read->latest.urls,
              (std::vector<std::string>{"https://dl.example/a.exe", "https://b.example/b"}));
    EXPECT_EQ(read->latest.notes, (std::map<std::string, std::string>{{"en", "text"}}));
    EXPECT_EQ(read->latest.minWindowsMajor, 10);
    EXPECT_EQ(read->latest.minWindowsMinor, 0);
    EXPECT_EQ(read->latest.published, "2026-12-01");

    // A number or an empty text leaves the default 6.1 in place, whereas a text such as "10",
    // without a point, makes the whole manifest invalid.
    for (Json minWindows : {Json(10), Json("")}) {
        Json manifest = minimalManifest();
        manifest["latest"]["min_windows"] = minWindows;
        std::optional<UpdateManifest> kept = parseManifest(manifest.dump());
        ASSERT_TRUE(kept) << minWindows;
        EXPECT_EQ(kept->latest.minWindowsMajor, 6) << minWindows;
        EXPECT_EQ(kept->latest.minWindowsMinor, 1) << minWindows;
    }

    for (const char* text : {"[]", "not json", "{\"sequence\":5}"})
        EXPECT_FALSE(parseManifest(text)) << text;
}

TEST(UpdateManifest, refusesADocumentThatTheKeyDoesNotVerify) {
    DocumentSigner signer;
    DocumentSigner stranger;
    std::string document = signer.sign(minimalManifest().dump());
    // Shows that the document itself is good, so the refusals below come from the key or from the
    // missing signature.
    EXPECT_TRUE(verifiedManifest(document, signer.publicKeyPem()));
    EXPECT_FALSE(verifiedManifest(document, stranger.publicKeyPem()));
    EXPECT_FALSE(verifiedManifest(document, updateManifestPublicKey));
    // The bare manifest text without its signature is refused even though parseManifest would take
    // it.
    EXPECT_FALSE(verifiedManifest(minimalManifest().dump(), signer.publicKeyPem()));
}

TEST(UpdateManifest, carriesAP256PublicKeyBlock) {
    EXPECT_EQ(updateManifestPublicKey.size(), 178u);
    mbedtls_pk_context key;
    mbedtls_pk_init(&key);
    // Mbed TLS wants the terminating zero of a PEM text counted in the length, hence size() + 1;
    // without it the parse fails.
    EXPECT_EQ(mbedtls_pk_parse_public_key(
                  &key, reinterpret_cast<const unsigned char*>(updateManifestPublicKey.c_str()),
                  updateManifestPublicKey.size() + 1),
              0);
    EXPECT_TRUE(mbedtls_pk_can_do(&key, MBEDTLS_PK_ECDSA));
    EXPECT_EQ(mbedtls_pk_get_bitlen(&key), 256u);
    mbedtls_pk_free(&key);
}

TEST(UpdateManifest, readsMembersOnlyOfTheirOwnType) {
    Json object = Json::parse(
        R"({"n":-3,"u":9223372036854775808,"f":1.0,"s":"x","urls":"https://a.example/"})");
    EXPECT_EQ(jsonInt64(object, "n"), -3);
    // 2^63 fits only an unsigned 64-bit number, so it gives no value rather than a negative one.
    EXPECT_EQ(jsonInt64(object, "u"), std::nullopt);
    EXPECT_EQ(jsonInt64(object, "f"), std::nullopt);
    EXPECT_EQ(jsonInt64(object, "missing"), std::nullopt);
    // The name "0" is not taken as an index into an array: only objects have members.
    EXPECT_EQ(jsonInt64(Json::array({1}), "0"), std::nullopt);
    EXPECT_EQ(jsonString(object, "s"), "x");
    EXPECT_EQ(jsonString(object, "n"), "");
    // A single address given as text is not treated as a list of one.
    EXPECT_TRUE(jsonHttpsUrls(object, "urls").empty());
}

}  // namespace
}  // namespace orvanta::service
