/*
 * Writes registry values of several kinds under a scratch key and checks that readRegistryString
 * yields text for string values and an empty string for anything else. A separate test compares
 * collectDeviceInfo with what the running Windows machine itself reports. The fixture creates the
 * key before a test body and deletes it afterwards, so a run needs the right to write under
 * HKEY_LOCAL_MACHINE.
 */
#include "subscriptions/device_identity.h"

#include "common/win.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace orvanta {
namespace {

const std::wstring testKey = L"SOFTWARE\\Orvanta VPN Tests\\DeviceIdentity";

// A scratch key under HKLM with values of every kind the reader meets, removed afterwards.
class RegistryValues : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, testKey.c_str(), 0, nullptr, 0,
                                  KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        RegCloseKey(key);
        // Deletes the parent of testKey with everything below it, so testKey has to stay under
        // this path.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Orvanta VPN Tests");
    }
    // The size is in bytes and stored as given, which lets a test write a value without a
    // terminator.
    void setRaw(const wchar_t* name, DWORD type, const void* data, DWORD size) {
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size),
                  ERROR_SUCCESS);
    }
    HKEY key = nullptr;
};

TEST_F(RegistryValues, ReadsStringValuesAndRefusesEverythingElse) {
    const wchar_t plain[] = L"Contoso Ltd.";
    setRaw(L"Plain", REG_SZ, plain, sizeof(plain));
    // Ten characters are stored, 20 bytes: six letters and four nulls. The reader has to drop all
    // four.
    const wchar_t padded[] = L"Padded\0\0\0";
    setRaw(L"Padded", REG_SZ, padded, sizeof(padded));
    const wchar_t unterminated[] = L"NoEnd";
    setRaw(L"Unterminated", REG_SZ, unterminated, 5 * sizeof(wchar_t));
    const wchar_t expand[] = L"%SystemRoot%\\x";
    setRaw(L"Expand", REG_EXPAND_SZ, expand, sizeof(expand));
    const DWORD number = 7;
    setRaw(L"Number", REG_DWORD, &number, sizeof(number));
    setRaw(L"Empty", REG_SZ, L"", 0);
    // With its terminator this is 80002 bytes. The reader answers with an empty string, not a
    // shortened one.
    const std::wstring huge(40000, L'h');
    setRaw(L"Huge", REG_SZ, huge.c_str(), static_cast<DWORD>((huge.size() + 1) * 2));

    EXPECT_EQ(readRegistryString(testKey, L"Plain"), L"Contoso Ltd.");
    EXPECT_EQ(readRegistryString(testKey, L"Padded"), L"Padded");
    EXPECT_EQ(readRegistryString(testKey, L"Unterminated"), L"NoEnd");
    EXPECT_EQ(readRegistryString(testKey, L"Expand"), L"%SystemRoot%\\x");
    EXPECT_EQ(readRegistryString(testKey, L"Number"), L"");
    EXPECT_EQ(readRegistryString(testKey, L"Empty"), L"");
    EXPECT_EQ(readRegistryString(testKey, L"Huge"), L"");
    EXPECT_EQ(readRegistryString(testKey, L"Missing"), L"");
    EXPECT_EQ(readRegistryString(testKey + L"\\Missing", L"Plain"), L"");
}

TEST(CollectDeviceInfo, DescribesThisMachine) {
    const DeviceInfo info = collectDeviceInfo();
    EXPECT_EQ(info.os, "Windows");
    EXPECT_TRUE(std::regex_match(info.osVersion, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")))
        << info.osVersion;
    EXPECT_FALSE(info.model.empty());
    const std::wstring guid =
        readRegistryString(L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid");
    // Stops here on an empty GUID, because the comparison below would then prove nothing about
    // this machine.
    ASSERT_FALSE(guid.empty());
    EXPECT_EQ(info.hwid, hardwareId(wideToUtf8(guid)));
    EXPECT_EQ(info.hwid.size(), 64u);
    EXPECT_EQ(collectDeviceInfo().hwid, info.hwid);
}

}  // namespace
}  // namespace orvanta
