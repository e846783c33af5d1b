/*
 * Checks the built-in certificate bundle twice, first as plain text and then as certificates
 * parsed by mbedTLS. Both counts must match the list of root names, which is read from the source
 * tree when the test runs.
 */
#include "common/net.h"

#include <gtest/gtest.h>
#include <mbedtls/x509_crt.h>

#include <fstream>
#include <string>
#include <vector>

namespace orvanta::net {
namespace {

// Names of the roots the generator put in, in bundle order (lines "name<TAB>source").
std::vector<std::string> committedRoots() {
    // An unreadable file yields no names, which the test catches with its check for an empty list.
    std::ifstream list(ORVANTA_SOURCE_DIR "/common/ca_bundle_roots.txt");
    std::vector<std::string> names;
    for (std::string line; std::getline(list, line);) {
        if (!line.empty() && line[0] != '#') {
            // Without a tab, find returns npos and the whole line is the name.
            names.push_back(line.substr(0, line.find('\t')));
        }
    }
    return names;
}

TEST(CaBundle, HoldsEveryCommittedRootAsAdjacentPemBlocksWithLineFeeds) {
    const std::string_view bundle = caBundle();
    EXPECT_EQ(bundle.find('\r'), std::string_view::npos);
    EXPECT_EQ(bundle.find('\0'), std::string_view::npos);

    const std::string begin = "-----BEGIN CERTIFICATE-----\n";
    const std::string end = "-----END CERTIFICATE-----\n";
    size_t blocks = 0;
    size_t position = 0;
    while (position < bundle.size()) {
        // Each block must begin exactly where the last one ended, so stray text between blocks
        // fails here.
        ASSERT_EQ(bundle.substr(position, begin.size()), begin) << "block " << blocks;
        size_t blockEnd = bundle.find(end, position);
        ASSERT_NE(blockEnd, std::string_view::npos);
        position = blockEnd + end.size();
        ++blocks;
    }

    const std::vector<std::string> names = committedRoots();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(blocks, names.size());

    mbedtls_x509_crt chain;
    mbedtls_x509_crt_init(&chain);
    // PEM parsing wants the terminating NUL counted.
    std::string text(bundle);
    // 0 means that every certificate parsed; a positive result counts the ones that failed.
    EXPECT_EQ(mbedtls_x509_crt_parse(&chain, reinterpret_cast<const unsigned char*>(text.c_str()),
                                     text.size() + 1),
              0);
    size_t parsed = 0;
    // The first element exists even if nothing was parsed, hence the test of raw.p.
    for (const mbedtls_x509_crt* certificate = &chain; certificate != nullptr && certificate->raw.p;
         certificate = certificate->next) {
        // Roots are self-issued.
        std::string_view subject(reinterpret_cast<const char*>(certificate->subject_raw.p),
                                 certificate->subject_raw.len);
        std::string_view issuer(reinterpret_cast<const char*>(certificate->issuer_raw.p),
                                certificate->issuer_raw.len);
        // Relies on the list and the bundle having the same order.
        EXPECT_EQ(subject, issuer) << names.at(parsed);
        ++parsed;
    }
    EXPECT_EQ(parsed, names.size());
    mbedtls_x509_crt_free(&chain);
}

}  // namespace
}  // namespace orvanta::net
