#include "subscriptions/allowed_domains.h"

#include "subscriptions/local_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanta {
namespace {

// The client's store over the real data folder. Only built and read here: a refresh
// would go to the maker's list host.
TEST(DomainStore, StartsFromTheBuiltinListWhenTheCacheFileIsUnusable) {
    const std::string unusable = "{\"signedList\":\"not a signed list\",\"checkedAtMs\":12}";
    ASSERT_TRUE(sessionDataFolder().writeDataFile(L"domains.json", unusable));
    const AllowedDomains list = domainStore().current();
    EXPECT_EQ(list.version, 1);
    EXPECT_EQ(list.domains, (std::vector<std::string>{"example.com", "example.net"}));
    EXPECT_EQ(&domainStore(), &domainStore());
    // Building the store reads the cache and leaves it as it was.
    EXPECT_EQ(sessionDataFolder().readDataFile(L"domains.json"), unusable);
}

}  // namespace
}  // namespace orvanta
