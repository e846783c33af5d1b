// The client's resource script, linked into this test as into the program: every font,
// flag image and icon group under the name the client looks it up by.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace orvanta {
namespace {

const WORD englishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// Points into the loaded module, so nothing has to be freed. Null data means that the resource was
// not found.
struct Bytes {
    const std::uint8_t* data = nullptr;
    DWORD size = 0;
};

Bytes resource(const wchar_t* name, const wchar_t* type) {
    // A null module is the program that started the process, here the test itself. The call takes
    // the type before the name, the reverse of this function.
    HRSRC found = FindResourceExW(nullptr, type, name, englishUs);
    if (found == nullptr) {
        return {};
    }
    HGLOBAL loaded = LoadResource(nullptr, found);
    return {static_cast<const std::uint8_t*>(LockResource(loaded)), SizeofResource(nullptr, found)};
}

std::uint32_t bigEndian(const std::uint8_t* p) {
    // Each byte is widened before its shift, since a plain uint8_t would become a signed int, too
    // small for a high byte shifted by 24. The bytes 00 00 00 18 give 24.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

TEST(ClientResources, HoldTheThreeTrueTypeFaces) {
    for (const wchar_t* name :
         {L"FONT_INTER_REGULAR", L"FONT_INTER_SEMIBOLD", L"FONT_INTER_BOLD"}) {
        const Bytes font = resource(name, RT_RCDATA);
        ASSERT_NE(font.data, nullptr) << name;
        ASSERT_GT(font.size, 100000u) << name;
        // This value opens a font with TrueType outlines, while one with CFF outlines starts with
        // OTTO.
        EXPECT_EQ(bigEndian(font.data), 0x00010000u) << name << " is TrueType";
    }
}

TEST(ClientResources, HoldEveryFlagAtEveryScaleAsRgbaPng) {
    struct Scale {
        const wchar_t* suffix;
        std::uint32_t width, height;
    };
    const std::vector<Scale> scales = {{L"_1", 24, 18}, {L"_15", 36, 27}, {L"_2", 48, 36}};
    for (const wchar_t* code : {L"AT", L"DE", L"EE", L"FI", L"FR", L"GB", L"IT", L"JP", L"LV",
                                L"NL", L"PL", L"SE", L"TR", L"UA", L"US"}) {
        for (const auto& scale : scales) {
            const std::wstring name = std::wstring(L"FLAG_") + code + scale.suffix;
            const Bytes png = resource(name.c_str(), RT_RCDATA);
            ASSERT_NE(png.data, nullptr) << name;
            // The signature takes 8 bytes and the IHDR chunk 25, so the reads below, up to byte
            // 25, stay inside the data.
            ASSERT_GT(png.size, 33u);
            EXPECT_EQ(std::memcmp(png.data, "\x89PNG\r\n\x1a\n", 8), 0);
            EXPECT_EQ(std::memcmp(png.data + 12, "IHDR", 4), 0);
            EXPECT_EQ(bigEndian(png.data + 16), scale.width);
            EXPECT_EQ(bigEndian(png.data + 20), scale.height);
            EXPECT_EQ(png.data[24], 8) << "8 bits per channel";
            EXPECT_EQ(png.data[25], 6) << "RGBA";
        }
    }
    EXPECT_EQ(resource(L"FLAG_XX_1", RT_RCDATA).data, nullptr);
}

// The sizes of the 32-bit images of an icon group, in the group's order.
std::vector<int> iconSizes(int group) {
    const Bytes directory = resource(MAKEINTRESOURCEW(group), RT_GROUP_ICON);
    std::vector<int> sizes;
    if (directory.data == nullptr || directory.size < 6) {
        return sizes;
    }
    WORD count = 0;
    std::memcpy(&count, directory.data + 4, 2);
    // Entries of 14 bytes follow a 6-byte header. A count too large for the data ends the list
    // early, and the comparison with the expected sizes then fails.
    for (WORD k = 0; k < count && 6u + 14u * (k + 1) <= directory.size; ++k) {
        const std::uint8_t* entry = directory.data + 6 + 14 * k;
        WORD bits = 0;
        std::memcpy(&bits, entry + 6, 2);
        // The width is a single byte in which 0 stands for 256. An image of another depth stays in
        // the list as -1, so it shows up as a mismatch.
        sizes.push_back(bits == 32 ? (entry[0] == 0 ? 256 : entry[0]) : -1);
    }
    return sizes;
}

TEST(ClientResources, HoldTheApplicationAndTrayIconsAtTheirSizes) {
    EXPECT_EQ(iconSizes(1), (std::vector<int>{16, 20, 24, 32, 40, 48, 64, 256}));
    for (int group = 101; group <= 106; ++group) {
        EXPECT_EQ(iconSizes(group), (std::vector<int>{16, 20, 24, 32})) << group;
        // Loaded without LR_SHARED, so the icon belongs to the test and has to be destroyed.
        HANDLE icon = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(group), IMAGE_ICON, 16,
                                 16, LR_DEFAULTCOLOR);
        EXPECT_NE(icon, nullptr) << group;
        if (icon != nullptr) {
            DestroyIcon(static_cast<HICON>(icon));
        }
    }
    // LoadIconW returns a shared icon, which must not be destroyed.
    HICON large = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    EXPECT_NE(large, nullptr);
}

}  // namespace
}  // namespace orvanta
