/*
 * Turns raw system values into a device description and the description into request headers.
 * describeDevice cleans the BIOS texts, picks a model and hashes the machine GUID; deviceHeaders
 * later derives the identifier for one URL from that hash. All header values it adds pass through
 * sanitizeHeaderValue. The functions share no mutable state.
 */
#include "subscriptions/device_identity.h"

#include "common/crypto.h"
#include "common/text.h"

#include <mbedtls/md.h>

#include <array>

namespace orvanta {

namespace {

constexpr std::size_t headerValueLimit = 128;

// Entries must be lower-case, because isPlaceholderValue lower-cases only the text it is given.
constexpr std::array<std::string_view, 12> biosPlaceholders = {
    "oem",
    "x.x",
    "none",
    "o.e.m.",
    "unknown",
    "undefined",
    "not specified",
    "not applicable",
    "default string",
    "system manufacturer",
    "system product name",
    "to be filled by o.e.m.",
};

// A BIOS text cleaned for a header; vendor placeholders count as nothing.
std::string biosText(std::string_view raw) {
    // Cleaning comes first, so a placeholder with extra spaces around or inside it still matches
    // the table.
    std::string text = sanitizeHeaderValue(raw);
    return isPlaceholderValue(text) ? std::string() : text;
}

std::string deviceModel(const std::string& maker, const std::string& product) {
    std::string model;
    if (!maker.empty() && !product.empty()) {
        // Avoids naming the maker twice: "ACME" and "Acme Book 5" give "Acme Book 5", while "Acme"
        // and "Book 5" give "Acme Book 5" by joining.
        model = istartsWith(product, maker) ? product : maker + " " + product;
    } else {
        model = maker.empty() ? product : maker;
    }
    if (!model.empty()) {
        // Both parts are already clean, but joined they can exceed the limit: 100 characters each
        // make 201 with the space.
        model = sanitizeHeaderValue(model);
    }
    return model.empty() ? "PC" : model;
}

}  // namespace

DeviceInfo describeDevice(const DeviceSources& sources) {
    DeviceInfo info;
    info.osVersion = sources.osVersion;
    info.model = deviceModel(biosText(sources.manufacturer), biosText(sources.productName));
    info.hwid = hardwareId(sources.machineGuid);
    return info;
}

bool isPlaceholderValue(std::string_view text) {
    const std::string lower = asciiLower(text);
    for (std::string_view placeholder : biosPlaceholders) {
        if (lower == placeholder) {
            return true;
        }
    }
    return false;
}

std::string hardwareId(std::string_view machineGuid) {
    // Trimming and lower-casing give one identifier for the same GUID however it is written.
    const std::string guid = asciiLower(trim(machineGuid));
    if (guid.empty()) {
        return {};
    }
    return sha256Hex(std::string(hardwareIdTag) + guid);
}

// The key is the hex text of `hwid`, not the bytes it stands for. URLs that differ only in their
// path share an origin and so get the same value.
std::string originHardwareId(std::string_view hwid, const std::string& url) {
    if (hwid.empty()) {
        return {};
    }
    const std::string origin = net::urlOrigin(url);
    if (origin.empty()) {
        return {};
    }
    std::array<unsigned char, 32> mac{};
    const mbedtls_md_info_t* sha256 = mbedtls_md_info_from_type(MBEDTLS_MD_SHA256);
    if (sha256 == nullptr ||
        mbedtls_md_hmac(sha256, reinterpret_cast<const unsigned char*>(hwid.data()), hwid.size(),
                        reinterpret_cast<const unsigned char*>(origin.data()), origin.size(),
                        mac.data()) != 0) {
        // An empty result makes appendHeader leave the header out, so a failed computation sends
        // no identifier.
        return {};
    }
    return hexEncode(mac.data(), mac.size());
}

std::string sanitizeHeaderValue(std::string_view value) {
    std::string out;
    bool separated = false;
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte > 0x7E) {
            // A run of dropped bytes is only remembered here; its space is written when the next
            // kept byte arrives. Leading and trailing runs therefore vanish: " A\r\nB " becomes "A
            // B".
            separated = true;
            continue;
        }
        if (separated && !out.empty()) {
            out += ' ';
        }
        separated = false;
        out += c;
        if (out.size() >= headerValueLimit) {
            break;
        }
    }
    return out;
}

void appendHeader(net::HeaderList& headers, const std::string& name, std::string_view value) {
    std::string clean = sanitizeHeaderValue(value);
    if (!clean.empty()) {
        headers.emplace_back(name, std::move(clean));
    }
}

std::string userAgent(std::string_view appVersion) {
    return "OrvantaVPN/" + std::string(appVersion) + "/Windows";
}

net::HeaderList baseHeaders(std::string_view appVersion) {
    return {{"User-Agent", userAgent(appVersion)}, {"Accept", "application/json, text/plain, */*"}};
}

net::HeaderList deviceHeaders(const DeviceInfo& info, const std::string& url) {
    net::HeaderList headers;
    appendHeader(headers, "x-device-os", info.os);
    appendHeader(headers, "x-ver-os", info.osVersion);
    appendHeader(headers, "x-device-model", info.model);
    // Only the value derived for this origin goes into the headers, never info.hwid itself.
    appendHeader(headers, "x-hwid", originHardwareId(info.hwid, url));
    return headers;
}

}  // namespace orvanta
