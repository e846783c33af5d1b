#include "subscriptions/import_entry.h"

#include <gtest/gtest.h>

#include <string>

namespace orvanta {
namespace {

// The client's fetch function, on paths that need neither the network nor the
// allowed-domains store: a refresh (existing id) has no gate.
TEST(FetchByLink, RefreshesPastedTextAndRefusesPlainHttpWithoutTheStore) {
    const std::string text =
        "vless://11111111-2222-3333-4444-555555555555@a.example.com:443"
        "?encryption=none&security=tls&type=tcp#Alpha";
    const Subscription pasted = fetchByLink(text, "existing");
    ASSERT_EQ(pasted.profiles.size(), 1u);
    EXPECT_EQ(pasted.name, "Alpha");
    EXPECT_EQ(pasted.url, text);
    try {
        fetchByLink("http://127.0.0.1:9/", "existing");
        FAIL() << "a plain http link was fetched";
    } catch (const ImportFailure& failure) {
        EXPECT_EQ(failure.code, "https_required");
    }
}

}  // namespace
}  // namespace orvanta
