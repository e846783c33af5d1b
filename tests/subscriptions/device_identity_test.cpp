/*
 * Checks how facts about the machine become the headers sent with a subscription request. Raw
 * system strings are cleaned to printable ASCII, placeholder values are dropped, and maker and
 * product are joined into a model name. The machine GUID is hashed into an identifier, from which
 * a separate one is derived for each origin, so that the header differs between servers. The last
 * test follows the whole path from DeviceSources through describeDevice to deviceHeaders.
 */
#include "subscriptions/device_identity.h"

#include "common/crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanta {
namespace {

// The marker keeps a header that was left out apart from one sent with an empty value. Names are
// compared with their case.
std::string headerValue(const net::HeaderList& headers, const std::string& name) {
    for (const auto& [key, value] : headers) {
        if (key == name) {
            return value;
        }
    }
    return "<absent>";
}

TEST(SanitizeHeaderValue, KeepsVisibleAsciiAndFoldsEverythingElseIntoSingleSpaces) {
    struct Case {
        std::string raw;
        std::string clean;
    };
    // A run of spaces, control characters and non-ASCII bytes becomes one space, and none is left
    // at either end. Since CR and LF cannot survive, a value cannot start a header line of its
    // own. The NUL case passes its length, 19, because the literal would otherwise end at "Acme".
    // The literal after \x7f is split because "b" is a hex digit and would be read as part of the
    // escape.
    const std::vector<Case> cases = {
        {"Dell Inc.", "Dell Inc."},
        {"  Lenovo\r\n\tThinkPad   X1  ", "Lenovo ThinkPad X1"},
        {std::string("Acme\0Evil: injected", 19), "Acme Evil: injected"},
        {"Acme\r\nX-Injected: 1", "Acme X-Injected: 1"},
        {"\xd0\x9f\xd0\xa0\xd0\x9e", ""},        // only non-ASCII letters
        {"Caf\xc3\xa9 Machine", "Caf Machine"},  // a non-ASCII byte is a separator
        {"a\x7f"
         "b",
         "a b"},
        {"", ""},
        {" \t\r\n", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitizeHeaderValue(c.raw), c.clean) << c.raw;
    }
}

TEST(SanitizeHeaderValue, StopsAt128CharactersOr129WhenASpaceAndAByteCameTogether) {
    EXPECT_EQ(sanitizeHeaderValue(std::string(300, 'x')), std::string(128, 'x'));
    // After 127 characters there is still room, so the folded space and the "y" go in together and
    // give 129; the "z" is cut off.
    const std::string spaced = std::string(127, 'x') + "  yz";
    EXPECT_EQ(sanitizeHeaderValue(spaced), std::string(127, 'x') + " y");
}

TEST(DescribeDevice, BuildsTheModelFromMakerAndProduct) {
    struct Case {
        std::string maker;
        std::string product;
        std::string model;
    };
    // The maker is left out when the product already begins with it in any case; finding it later
    // in the product, as in "MS-7C02 by Micro-Star", does not count. A placeholder or a value that
    // cleans to nothing is skipped, and "PC" stands in when both are gone. The joined text is cut
    // at 128 characters: 100 + 1 + 27.
    const std::vector<Case> cases = {
        {"LENOVO", "Lenovo ThinkPad X1", "Lenovo ThinkPad X1"},
        {"Dell Inc.", "XPS 13 9310", "Dell Inc. XPS 13 9310"},
        {"Micro-Star", "MS-7C02 by Micro-Star", "Micro-Star MS-7C02 by Micro-Star"},
        {"TO BE FILLED BY O.E.M.", "System Product Name", "PC"},
        {"System manufacturer", "Surface Book", "Surface Book"},
        {"ASUS", "Default String", "ASUS"},
        {"", "", "PC"},
        {"\xe4\xb8\xad\xe6\x96\x87", "", "PC"},
        {"Acme\r\n\tCorp", "Box   One", "Acme Corp Box One"},
        {std::string(100, 'm'), std::string(100, 'p'),
         std::string(100, 'm') + " " + std::string(27, 'p')},
    };
    for (const auto& c : cases) {
        DeviceSources sources;
        sources.manufacturer = c.maker;
        sources.productName = c.product;
        const DeviceInfo info = describeDevice(sources);
        EXPECT_EQ(info.model, c.model) << c.maker << " / " << c.product;
        EXPECT_EQ(info.os, "Windows");
    }
}

TEST(IsPlaceholderValue, RecognisesEveryPlaceholderInAnyCaseAndNothingElse) {
    for (const char* text :
         {"OEM", "x.x", "None", "O.E.M.", "UNKNOWN", "Undefined", "Not Specified", "not applicable",
          "DEFAULT STRING", "System Manufacturer", "SYSTEM PRODUCT NAME",
          "To Be Filled By O.E.M."}) {
        EXPECT_TRUE(isPlaceholderValue(text)) << text;
    }
    // Only a whole value matches: "oem " fails for its trailing space. An empty value is not a
    // placeholder either, so callers have to handle it separately.
    for (const char* text : {"", "oem ", "Dell", "unknown1", "system"}) {
        EXPECT_FALSE(isPlaceholderValue(text)) << text;
    }
}

TEST(HardwareId, HashesTheTaggedTrimmedLowerCaseGuid) {
    const std::string guid = "6f1c2b0e-9d3a-4c55-8e21-0a7b3c4d5e6f";
    // Any change to the tag changes the identifier of every machine, so its length and its closing
    // colon are pinned here.
    EXPECT_EQ(hardwareIdTag.size(), 27u);
    EXPECT_EQ(hardwareIdTag.back(), ':');
    EXPECT_EQ(hardwareId(guid), sha256Hex(std::string(hardwareIdTag) + guid));
    EXPECT_EQ(hardwareId(" \t6F1C2B0E-9D3A-4C55-8E21-0A7B3C4D5E6F\r\n"), hardwareId(guid));
    // A missing GUID gives no identifier. Hashing the tag alone would give all such machines the
    // same one.
    EXPECT_EQ(hardwareId(""), "");
    EXPECT_EQ(hardwareId("  "), "");
}

TEST(OriginHardwareId, DiffersPerOriginAndIsStableForOneOrigin) {
    const std::string hwid = hardwareId("6f1c2b0e-9d3a-4c55-8e21-0a7b3c4d5e6f");
    const std::string a = originHardwareId(hwid, "https://sub.example.com/a?x=1");
    EXPECT_EQ(a.size(), 64u);
    // Only the origin counts: host case, path and query are ignored, and the port 443 is the same
    // as none. Another host or port gives another identifier.
    EXPECT_EQ(a, originHardwareId(hwid, "https://SUB.example.com:443/other"));
    EXPECT_NE(a, originHardwareId(hwid, "https://sub.example.org/a"));
    EXPECT_NE(a, originHardwareId(hwid, "https://sub.example.com:8443/a"));
    // An address without https or with user information gets no identifier, nor does a machine
    // that has none itself.
    EXPECT_EQ(originHardwareId(hwid, "http://sub.example.com/a"), "");
    EXPECT_EQ(originHardwareId(hwid, "https://user@sub.example.com/a"), "");
    EXPECT_EQ(originHardwareId(hwid, "https://user:pw@sub.example.com/a"), "");
    EXPECT_EQ(originHardwareId("", "https://sub.example.com/a"), "");
}

// The origin is hashed with its port written out even where the URL has none, and the key is the
// 64 hex characters as text, not the 32 bytes they stand for.
TEST(OriginHardwareId, IsHmacSha256OfTheOriginKeyedWithTheIdentifier) {
    // Reference value from an independent tool:
    // printf 'https://example.com:443' | openssl dgst -sha256 -hmac <64 times 'a'>
    EXPECT_EQ(originHardwareId(std::string(64, 'a'), "https://example.com/"),
              "351eff700e1c703b775ad0780c5f29b0b7b29ad3f3c39347714eb1133d9853bd");
}

TEST(RequestHeaders, BaseHeadersCarryTheVersionAndDeviceHeadersSkipEmptyValues) {
    const net::HeaderList base = baseHeaders("1.2.3");
    ASSERT_EQ(base.size(), 2u);
    EXPECT_EQ(base[0],
              (std::pair<std::string, std::string>{"User-Agent", "OrvantaVPN/1.2.3/Windows"}));
    EXPECT_EQ(base[1],
              (std::pair<std::string, std::string>{"Accept", "application/json, text/plain, */*"}));

    DeviceSources sources;
    sources.osVersion = "10.0.19045";
    // The line break tries to smuggle in a header of its own; describeDevice folds it into a
    // space, so it ends up inside the model value.
    sources.manufacturer = "Acme\r\nX-Evil: 1";
    sources.productName = "Box";
    sources.machineGuid = "6f1c2b0e-9d3a-4c55-8e21-0a7b3c4d5e6f";
    const DeviceInfo info = describeDevice(sources);
    const std::string url = "https://sub.example.com/s/abc";
    const net::HeaderList full = deviceHeaders(info, url);
    ASSERT_EQ(full.size(), 4u);
    EXPECT_EQ(full[0].first, "x-device-os");
    EXPECT_EQ(full[1].first, "x-ver-os");
    EXPECT_EQ(full[2].first, "x-device-model");
    EXPECT_EQ(full[3].first, "x-hwid");
    EXPECT_EQ(headerValue(full, "x-device-os"), "Windows");
    EXPECT_EQ(headerValue(full, "x-ver-os"), "10.0.19045");
    EXPECT_EQ(headerValue(full, "x-device-model"), "Acme X-Evil: 1 Box");
    EXPECT_EQ(headerValue(full, "x-hwid"), originHardwareId(info.hwid, url));

    // With no sources, the version and the identifier are empty and their headers are left out,
    // while the model header is still sent because the model falls back to "PC".
    const DeviceInfo bare = describeDevice(DeviceSources{});
    const net::HeaderList few = deviceHeaders(bare, url);
    EXPECT_EQ(headerValue(few, "x-ver-os"), "<absent>");
    EXPECT_EQ(headerValue(few, "x-hwid"), "<absent>");
    EXPECT_EQ(headerValue(few, "x-device-model"), "PC");
    // The device has an identifier, but a plain http address yields an empty one for its origin,
    // so the header is dropped.
    EXPECT_EQ(headerValue(deviceHeaders(info, "http://sub.example.com/"), "x-hwid"), "<absent>");
}

}  // namespace
}  // namespace orvanta
