#pragma once

// The signed update manifest: the document in which the update server announces the
// latest release (build, version, installer size and SHA-256, download addresses,
// minimum Windows, notes) with the manifest's sequence number, the minimum build that
// may keep running, the rollout percentage and the manifest's mirrors. This module turns
// the document into an UpdateManifest or refuses it, without a reason: the caller only
// learns that this source gave no usable manifest and tries the next one.
//
// Numbers are taken only when they fit the field they go to: an integer out of its
// field's range refuses the manifest rather than wrap into another value.
//
// Every function is re-entrant, throws nothing for any input and may run on any thread.

#include "common/json.h"
#include "common/update_policy.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::service {

// The public half of the key that signs update manifests (PEM, ECDSA P-256): the build
// setting manifestPublicKey of service/update_settings.h.
extern const std::string updateManifestPublicKey;

// The manifest of a signed document (verifySignedDocument with publicKeyPem, then
// parseManifest of the payload); none when the signature does not verify or the payload
// is refused.
std::optional<UpdateManifest> verifiedManifest(std::string_view document,
                                               const std::string& publicKeyPem);

// Reads and validates a manifest payload (JSON text); none on any failure: not an
// object, "latest" missing or no object, a bad "min_windows" text, or a rule broken
// (sequence > 0, minimum build >= 0, rollout 0..100, version not empty, build > 0 and not
// below the minimum build, sha256 of 64 lower-case hex digits, size not 0, at least one
// https address).
std::optional<UpdateManifest> parseManifest(std::string_view payload);

// The member `key` of `object` when it is a JSON integer that fits int64 (a larger
// unsigned one does not); none when missing, of another type (floating-point numbers
// included) or out of range. A value that is no object has no members.
std::optional<int64_t> jsonInt64(const Json& object, std::string_view key);

// The member when it is a JSON string, else "".
std::string jsonString(const Json& object, std::string_view key);

// When the member is an array: its string elements longer than 8 characters that begin
// with "https://" (lower case), in order. Otherwise empty.
std::vector<std::string> jsonHttpsUrls(const Json& object, std::string_view key);

}  // namespace orvanta::service
