#include "common/win.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orvanta {
namespace {

TEST(Utf16Conversion, RoundTripsTextOutsideTheBasicPlane) {
    const std::vector<std::pair<std::string, std::wstring>> cases = {
        {"", L""},
        {"abc", L"abc"},
        {"\xC3\xA9\xD0\x96\xE4\xB8\xAD", L"\u00E9\u0416\u4E2D"},
        {"\xF0\x9F\x98\x80x\xF4\x8F\xBF\xBF", std::wstring{0xD83D, 0xDE00, L'x', 0xDBFF, 0xDFFF}},
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const auto& [utf8, wide] : cases) {
        EXPECT_EQ(utf8ToWide(utf8), wide) << utf8;
        EXPECT_EQ(wideToUtf8(wide), utf8) << utf8;
    }
}

TEST(Utf16Conversion, ReplacesBrokenInputInsteadOfFailing) {
    EXPECT_EQ(wideToUtf8(std::wstring{L'a', 0xD800}), "a\xEF\xBF\xBD");
    EXPECT_EQ(wideToUtf8(std::wstring{0xDC00, L'b'}),
              "\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(utf8ToWide("a\xFF"), (std::wstring{L'a', 0xFFFD}));
}

// Runs a copy of the probe program and returns the folder it reports.
std::optional<std::string> probeModuleDirectory(const std::wstring& executable,
                                                const std::wstring& outputFile) {
    std::wstring commandLine = L"\"" + executable + L"\" \"" + outputFile + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        ADD_FAILURE() << "cannot start the probe, error " << GetLastError();
        return std::nullopt;
    }
    UniqueHandle processHandle(process.hProcess);
    UniqueHandle threadHandle(process.hThread);
    constexpr DWORD probeTimeoutMs = 30000;
    DWORD exitCode = 1;
    if (WaitForSingleObject(processHandle.get(), probeTimeoutMs) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(processHandle.get(), &exitCode) || exitCode != 0) {
        ADD_FAILURE() << "the probe failed, exit code " << exitCode;
        return std::nullopt;
    }
    UniqueHandle file(CreateFileW(outputFile.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    std::string content(4096, '\0');
    DWORD read = 0;
    if (!file ||
        !ReadFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &read, nullptr)) {
        ADD_FAILURE() << "cannot read the probe's output";
        return std::nullopt;
    }
    content.resize(read);
    return content;
}

std::wstring temporaryFolder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    std::wstring folder(buffer, length);
    while (!folder.empty() && folder.back() == L'\\') {
        folder.pop_back();
    }
    return folder;
}

class ModuleDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        testFolder_ = moduleDirectory();
        ASSERT_FALSE(testFolder_.empty());
        probe_ = testFolder_ + L"\\" + utf8ToWide(MODULE_DIRECTORY_PROBE);
        outputFile_ = temporaryFolder() + L"\\orvanta-probe-" + utf8ToWide(randomHex(4)) + L".txt";
    }
    void TearDown() override { DeleteFileW(outputFile_.c_str()); }

    std::wstring testFolder_;
    std::wstring probe_;
    std::wstring outputFile_;
};

TEST_F(ModuleDirectory, IsTheFolderOfTheRunningExecutable) {
    EXPECT_NE(testFolder_.back(), L'\\');
    const std::wstring self = testFolder_ + L"\\common_win_win_test.exe";
    EXPECT_NE(GetFileAttributesW(self.c_str()), INVALID_FILE_ATTRIBUTES);

    EXPECT_EQ(probeModuleDirectory(probe_, outputFile_), wideToUtf8(testFolder_));
}

TEST_F(ModuleDirectory, IsTheDriveForAnExecutableInADriveRoot) {
    wchar_t windowsFolder[MAX_PATH] = {};
    ASSERT_GT(GetWindowsDirectoryW(windowsFolder, MAX_PATH), 2u);
    const std::wstring drive(windowsFolder, 2);
    const std::wstring copy = drive + L"\\orvanta-probe-" + utf8ToWide(randomHex(4)) + L".exe";
    ASSERT_TRUE(CopyFileW(probe_.c_str(), copy.c_str(), FALSE)) << GetLastError();

    const std::optional<std::string> reported = probeModuleDirectory(copy, outputFile_);

    DeleteFileW(copy.c_str());
    EXPECT_EQ(reported, wideToUtf8(drive));
}

TEST(RandomHex, GivesTwoLowerCaseHexDigitsPerByte) {
    const std::string first = randomHex(16);
    ASSERT_EQ(first.size(), 32u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
    EXPECT_NE(randomHex(16), first);
    EXPECT_EQ(randomHex(1).size(), 2u);
    EXPECT_EQ(randomHex(0), "");

    // Over many draws every digit shows up: the output is not a fixed pattern.
    std::set<char> digits;
    for (const char digit : randomHex(512)) {
        digits.insert(digit);
    }
    EXPECT_EQ(digits.size(), 16u);
}

TEST(FreeLocalPort, ReturnsAPortThatCanBeBoundOnLoopback) {
    const std::uint16_t port = freeLocalPort();
    ASSERT_NE(port, 0);

    WSADATA wsaData;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsaData), 0);
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(listener, INVALID_SOCKET);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    EXPECT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << WSAGetLastError();
    EXPECT_EQ(listen(listener, 1), 0);
    closesocket(listener);
    WSACleanup();
}

bool isOpenHandle(HANDLE handle) {
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != 0;
}

TEST(Handles, CloseHandleIfValidSkipsTheTwoEmptyValues) {
    for (HANDLE empty : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
        // CloseHandle would set the error code for a null handle.
        SetLastError(12345);
        HANDLE handle = empty;
        closeHandleIfValid(handle);
        EXPECT_EQ(GetLastError(), 12345u);
        EXPECT_EQ(handle, empty);
    }

    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(isOpenHandle(event));
    HANDLE copy = event;
    closeHandleIfValid(copy);
    EXPECT_EQ(copy, event);
    EXPECT_FALSE(isOpenHandle(event));
}

TEST(Handles, UniqueHandleClosesWhatItOwnsOnce) {
    HANDLE first = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE second = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        UniqueHandle owner(first);
        EXPECT_TRUE(owner.valid());
        UniqueHandle moved(std::move(owner));
        EXPECT_FALSE(owner.valid());
        EXPECT_EQ(moved.get(), first);
        moved.reset(second);
        EXPECT_FALSE(isOpenHandle(first));
        EXPECT_TRUE(isOpenHandle(second));
    }
    EXPECT_FALSE(isOpenHandle(second));

    HANDLE kept = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        UniqueHandle owner(kept);
        EXPECT_EQ(owner.release(), kept);
        EXPECT_FALSE(owner);
    }
    EXPECT_TRUE(isOpenHandle(kept));
    CloseHandle(kept);

    EXPECT_FALSE(UniqueHandle(INVALID_HANDLE_VALUE).valid());
    EXPECT_FALSE(UniqueHandle().valid());
}

}  // namespace
}  // namespace orvanta
