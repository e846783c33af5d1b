#include "service/tun_adapter.h"

#include "tests/support/stand_ins.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace orvanta::service {
namespace {

using test::StandInFolder;

// The library is looked for once per process, so each refusal runs in a child process
// of its own; the child prints what createTunAdapter returned.
void printCreateResult(const std::wstring& coreFolder) {
    TunAdapter adapter;
    std::fprintf(stderr, "[%s]", createTunAdapter(adapter, coreFolder, tunAdapterName).c_str());
}

// The file appears between the two calls, so the second refusal shows that the first lookup's
// result is kept. The child must reach std::exit, as EXPECT_EXIT fails when its statement simply
// returns.
TEST(TunAdapterDeathTest, countsAMissingLibraryAsMissingForTheLifeOfTheProcess) {
    EXPECT_EXIT(
        {
            StandInFolder folder;
            printCreateResult(folder.path());
            folder.add(L"wintun.dll");
            printCreateResult(folder.path());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "\\[wintun_missing\\]\\[wintun_missing\\]");
}

TEST(TunAdapterDeathTest, countsALibraryWithoutAnEntryPointAsMissing) {
    EXPECT_EXIT(
        {
            StandInFolder folder;
            folder.add(L"incomplete\\wintun.dll");
            printCreateResult(folder.path());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "\\[wintun_missing\\]");
}

// What the stand-in library records, read through its test-only exports.
struct StandInWintun {
    explicit StandInWintun(HMODULE library)
        : failWith(reinterpret_cast<void (*)(DWORD)>(
              reinterpret_cast<void*>(GetProcAddress(library, "StandInWintunFailWith")))),
          openAdapters(reinterpret_cast<int (*)()>(
              reinterpret_cast<void*>(GetProcAddress(library, "StandInWintunOpenAdapters")))),
          lastCreate(reinterpret_cast<BOOL (*)(wchar_t*, wchar_t*, size_t, GUID*)>(
              reinterpret_cast<void*>(GetProcAddress(library, "StandInWintunLastCreate")))) {}

    void (*failWith)(DWORD);
    int (*openAdapters)();
    BOOL (*lastCreate)(wchar_t*, wchar_t*, size_t, GUID*);
};

TEST(TunAdapter, createsTheAdapterUnderItsNameWithTheGuidOfTheName) {
    StandInFolder folder;
    folder.add(L"wintun.dll");
    TunAdapter adapter;
    ASSERT_EQ(createTunAdapter(adapter, folder.path(), tunAdapterName), "");
    // Finds the module that createTunAdapter has already loaded, without loading it, so this must
    // follow a successful creation.
    HMODULE library = GetModuleHandleW((folder.path() + L"\\wintun.dll").c_str());
    ASSERT_NE(library, nullptr);
    StandInWintun standIn(library);
    EXPECT_NE(adapter.handle, nullptr);
    EXPECT_NE(adapter.luid, 0u);

    wchar_t name[64];
    wchar_t tunnelType[64];
    GUID guid;
    ASSERT_TRUE(standIn.lastCreate(name, tunnelType, 64, &guid));
    EXPECT_STREQ(name, L"Orvanta VPN");
    EXPECT_STREQ(tunnelType, L"Orvanta VPN");
    // MD5 of the UTF-8 bytes of "Orvanta VPN", laid into the GUID byte for byte.
    const unsigned char nameDigest[16] = {0x02, 0xda, 0x39, 0x73, 0xcc, 0x59, 0xd4, 0xc2,
                                          0x5f, 0xa2, 0xc7, 0x40, 0x25, 0x16, 0x06, 0xe8};
    EXPECT_EQ(std::memcmp(&guid, nameDigest, sizeof nameDigest), 0);
    // Data1 is read as a little-endian number: the first bytes 02 da 39 73 become 0x7339da02.
    EXPECT_EQ(guid.Data1, 0x7339da02u);

    // A second creation closes the first adapter and asks for the same identity.
    uint64_t firstLuid = adapter.luid;
    ASSERT_EQ(createTunAdapter(adapter, folder.path(), tunAdapterName), "");
    EXPECT_EQ(standIn.openAdapters(), 1);
    EXPECT_NE(adapter.luid, firstLuid);
    GUID again;
    standIn.lastCreate(name, tunnelType, 64, &again);
    EXPECT_EQ(std::memcmp(&again, &guid, sizeof guid), 0);

    // A failed creation reports Wintun's code and leaves the record empty.
    standIn.failWith(ERROR_ACCESS_DENIED);
    // ERROR_ACCESS_DENIED is 5, hence "adapter:5". The adapter from the previous call is closed
    // even though its replacement fails, so none stays open.
    EXPECT_EQ(createTunAdapter(adapter, folder.path(), tunAdapterName), "adapter:5");
    EXPECT_EQ(adapter.handle, nullptr);
    EXPECT_EQ(adapter.luid, 0u);
    EXPECT_EQ(standIn.openAdapters(), 0);
    standIn.failWith(0);

    ASSERT_EQ(createTunAdapter(adapter, folder.path(), tunAdapterName), "");
    closeTunAdapter(adapter);
    EXPECT_EQ(adapter.handle, nullptr);
    EXPECT_EQ(adapter.luid, 0u);
    EXPECT_EQ(standIn.openAdapters(), 0);
    // Closing an empty record does nothing; the count stays at 0.
    closeTunAdapter(adapter);
    EXPECT_EQ(standIn.openAdapters(), 0);
}

TEST(TunAdapter, writesErrorsAsWordColonAndUnsignedCode) {
    EXPECT_EQ(errorWithCode("adapter", 1168), "adapter:1168");
    // Printed as a signed 32-bit number, this code would read -2144206839.
    EXPECT_EQ(errorWithCode("wfp_filters", 0x80320009u), "wfp_filters:2150760457");
}

}  // namespace
}  // namespace orvanta::service
