#include "profiles/vmess_link.h"

#include <optional>
#include <utility>

#include "common/json.h"
#include "common/text.h"
#include "profiles/link_parsing.h"
#include "profiles/stream_settings.h"
#include "profiles/xray_config.h"

namespace orvanta {

namespace {

[[noreturn]] void failInvalidVmess() {
    throwParseError("Invalid VMess configuration.", "invalid_config");
}

// The share format reuses a few members for several transports ("path" is the grpc
// service name, the kcp seed and the quic key; "host" the quic security), so every
// parameter is listed and the stream settings pick what their transport reads.
LinkParams vmessStreamParams(const Json& vmess) {
    const std::string network = jsonText(vmess, "net");
    const std::string headerType = jsonText(vmess, "type");
    const std::string host = jsonText(vmess, "host");
    const std::string path = jsonText(vmess, "path");
    const std::string mode = jsonText(vmess, "mode");
    return {
        {"type", network.empty() ? "tcp" : network},
        {"headerType", headerType},
        {"host", host},
        {"path", path},
        {"seed", path},
        {"serviceName", path},
        {"quicSecurity", host},
        {"key", path},
        {"mode", mode.empty() ? headerType : mode},
        {"security", jsonText(vmess, "tls")},
        {"sni", jsonText(vmess, "sni")},
        {"fp", jsonText(vmess, "fp")},
        {"alpn", jsonText(vmess, "alpn")},
        {"extra", jsonText(vmess, "extra")},
    };
}

}  // namespace

Profile profileFromVmessLink(const std::string& link, const std::string& defaultName) {
    const std::string encoded = substringBefore(substringAfter(link, "://", ""), "#");
    const std::optional<std::string> decoded = base64DecodeText(percentDecode(encoded));
    if (!decoded) {
        failInvalidVmess();
    }
    const std::optional<Json> vmess = parseConfigJson(*decoded);
    if (!vmess || !vmess->is_object()) {
        failInvalidVmess();
    }

    const std::string address = normalizeServerAddress(jsonText(*vmess, "add"));
    const std::string portText = jsonText(*vmess, "port");
    const int port = parsePort(portText.empty() ? "443" : portText);
    const std::string id = jsonText(*vmess, "id");
    requireSingleLine(id, "The VMess configuration is missing its identifier.");

    const std::string cipher = jsonText(*vmess, "scy");
    Json user = jsonObject(4);
    user["id"] = id;
    user["alterId"] = jsonInt(*vmess, "aid");
    user["security"] = cipher.empty() ? "auto" : cipher;
    user["level"] = 8;
    Json users = Json::array();
    users.push_back(std::move(user));
    Json server = jsonObject(3);
    server["address"] = address;
    server["port"] = port;
    server["users"] = std::move(users);

    Json outbound = jsonObject(5);
    outbound["tag"] = "proxy";
    outbound["protocol"] = "vmess";
    Json vnext = Json::array();
    vnext.push_back(std::move(server));
    Json settings = jsonObject(1);
    settings["vnext"] = std::move(vnext);
    outbound["settings"] = std::move(settings);
    outbound["streamSettings"] = buildStreamSettings(vmessStreamParams(*vmess), address, "none");
    Json mux = jsonObject(2);
    mux["enabled"] = false;
    mux["concurrency"] = 8;
    outbound["mux"] = std::move(mux);

    // The fragment wins over "ps"; the link rules for names apply unchanged.
    ParsedLink naming;
    naming.fragment = substringAfter(link, "#", "");
    naming.params = {{"ps", jsonText(*vmess, "ps")}};
    const std::string name = linkProfileName(naming, defaultName, address);

    return linkProfile(name, link, outbound, address, port);
}

}  // namespace orvanta
