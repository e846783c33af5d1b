#pragma once

// Where this build looks for its updates and whom it trusts to sign them. The host and
// the key belong together with the update server: a release built for another server
// changes them here and nowhere else.

#include <string>
#include <string_view>

namespace orvanta::service {

// The product's web-site host, which also serves the update manifest: the client's web
// site (subscriptions/client_settings.h). A name reserved for examples, standing where the
// maker's own would be.
inline constexpr std::string_view productHost = "example.com";

// The built-in address of the signed update manifest on that host; mirrors come from
// the manifest.
inline std::string manifestUrl() {
    return "https://" + std::string(productHost) + "/app/windows/update.json";
}

// The PEM public key (ECDSA P-256 SubjectPublicKeyInfo) whose private half signs the
// update manifests.
inline constexpr std::string_view manifestPublicKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEz7cQZ+hiOC3W1pVZoXdMjzF/jEo2\n"
    "ZLSQJ98pfrvSVa7rjzIgrTmxtbKemJA7RCZzjhFxYLYJJq4Ew3aVWCStWQ==\n"
    "-----END PUBLIC KEY-----\n";

}  // namespace orvanta::service
