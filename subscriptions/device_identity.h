#pragma once

// Who is asking: the device description sent with every subscription request, and the
// two header lists of such a request. Providers limit how many devices share one
// subscription, so each request names the operating system, the device model and a
// hardware identifier; that identifier is derived per provider origin, so two providers
// cannot match their users by it.
//
// Everything but the registry reads is a pure function and may run on any thread. The
// Windows reads (readDeviceSources, readRegistryString, collectDeviceInfo) live in
// device_identity_win.cpp; describeDevice turns what they found into a DeviceInfo, so the
// derivations are the same code natively and on Windows.

#include "common/net.h"

#include <string>
#include <string_view>

namespace orvanta {

struct DeviceInfo {
    std::string os = "Windows";
    std::string osVersion;  // "major.minor.build"; empty when the version cannot be read
    std::string model;      // from the BIOS values, sanitised; "PC" when none; never empty
    std::string hwid;       // 64 lower-case hex digits; empty without a machine GUID
};

// The raw values the description is made of, as read from the system (UTF-8, not yet
// sanitised); empty when a value cannot be read.
struct DeviceSources {
    std::string osVersion;
    std::string manufacturer;  // BIOS "SystemManufacturer"
    std::string productName;   // BIOS "SystemProductName"
    std::string machineGuid;   // "MachineGuid" of the Cryptography key
};

// Prefixed to the machine GUID before hashing; names the product, the platform and the
// version of the identifier scheme, so a later scheme can never repeat this one's values.
inline constexpr std::string_view hardwareIdTag = "orvantavpn:windows:hwid:v1:";

// The description of this machine: describeDevice(readDeviceSources()). The import entry
// calls it once per process. Windows only.
DeviceInfo collectDeviceInfo();

// Reads the version through ntdll's RtlGetVersion and the three registry values.
// Windows only.
DeviceSources readDeviceSources();

// A REG_SZ or REG_EXPAND_SZ value (1 to 65535 bytes, not expanded) under
// HKEY_LOCAL_MACHINE\subKey in the 64-bit view, without trailing NULs; empty when the key
// or value is missing, of another type or size, or unreadable. Windows only.
std::wstring readRegistryString(const std::wstring& subKey, const std::wstring& valueName);

// The model is the product alone when it starts with the maker's name (letter case
// ignored), else maker and product; placeholders count as missing; "PC" when nothing
// is left. The hardware identifier is hardwareId(machineGuid).
DeviceInfo describeDevice(const DeviceSources& sources);

// Whether a BIOS text is one of the vendors' placeholders ("To be filled by O.E.M.",
// "System Product Name", ...), in any letter case. False for the empty text.
bool isPlaceholderValue(std::string_view text);

// sha256Hex(hardwareIdTag + the trimmed, lower-cased GUID); empty for an empty GUID.
std::string hardwareId(std::string_view machineGuid);

// The "x-hwid" value for a request to `url`: HMAC-SHA256 keyed with `hwid` over
// urlOrigin(url), as 64 lower-case hex digits. Empty when hwid is empty or the URL has no
// origin (not https, or carrying credentials).
std::string originHardwareId(std::string_view hwid, const std::string& url);

// The one cleaning of a header value: only bytes 0x21-0x7E are kept, every run of other
// bytes (controls, CR, LF, NUL, spaces, DEL, all non-ASCII) between kept bytes becomes one
// space, and the value stops growing once it holds 128 characters (129 when a space and a
// byte were appended together). Nothing read from outside can split or extend a header.
std::string sanitizeHeaderValue(std::string_view value);

// Appends (name, sanitizeHeaderValue(value)) unless the cleaned value is empty.
void appendHeader(net::HeaderList& headers, const std::string& name, std::string_view value);

// "OrvantaVPN/" + version + "/Windows".
std::string userAgent(std::string_view appVersion);

// Sent on every hop: "User-Agent" and "Accept", in this order.
net::HeaderList baseHeaders(std::string_view appVersion);

// Sent only while the request stays on the link's origin: "x-device-os", "x-ver-os",
// "x-device-model", "x-hwid" (originHardwareId for `url`), each left out when empty.
net::HeaderList deviceHeaders(const DeviceInfo& info, const std::string& url);

}  // namespace orvanta
