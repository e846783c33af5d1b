#pragma once

// The records the client keeps about its subscriptions and itself: a provider
// subscription with its servers (`Subscription`), the client's settings (`Settings`),
// what a provider's reply said about the account (`ProviderState`), the refresh
// bookkeeping (`RefreshState`, `RefreshSchedule`) and the exception of the import road
// (`ImportFailure`). Beside them the JSON forms in which settings.json and the
// subscription list are stored, the lenient member readers they are read with, and the
// two helpers that pick the current subscription and server from the settings.
//
// Plain values and pure functions: no I/O, no threads, no shared state; everything may
// run on any thread. The readers never fail: a member that is missing or of the wrong
// JSON kind keeps its default, so files written by older or newer builds still read.
// Texts are UTF-8, times unix seconds.

#include "common/json.h"
#include "profiles/profile.h"

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace orvanta {

// One provider subscription, or one pasted configuration text.
struct Subscription {
    // Identity in the list: 32 lower-case hex digits when built from a reply or a pasted
    // text; a merge may keep an older entry's id instead.
    std::string id;
    std::string name;
    // The subscription link; for a pasted configuration, the pasted text itself.
    std::string url;
    // The servers, in the order the provider gave them.
    std::vector<Profile> profiles;
    std::optional<int64_t> expiresAt;
    std::optional<int64_t> uploadBytes;    // in the current period
    std::optional<int64_t> downloadBytes;  // in the current period
    // Allowance of the period; absent or not positive means unlimited.
    std::optional<int64_t> totalBytes;
    // Refresh interval the provider asked for.
    std::optional<int64_t> updateIntervalSeconds;
    // The provider's account status word in upper case ("EXPIRED", "LIMITED", "DISABLED"
    // and "REVOKED" are acted on); empty when the provider named none.
    std::string status;
    // Last successful fetch; 0 = never.
    int64_t fetchedAt = 0;

    bool operator==(const Subscription&) const = default;
};

// Traffic used in the period: upload plus download, an unset or negative counter counting
// as 0, saturating at INT64_MAX. Providers and stored files may send counters near the
// int64 limit, so a plain sum could wrap and make an exhausted allowance look unused.
int64_t usedBytes(const Subscription& subscription);

enum class ThemeSetting : int32_t { system = 0, light = 1, dark = 2 };

// Only tun is in use: reading settings always gives tun.
enum class RoutingMode : int32_t { tun = 0, proxy = 1 };

// The client's settings; one instance, owned by the App.
struct Settings {
    // Interface language code ("ru", "en", ...); empty = follow the system locale.
    std::string language;
    ThemeSetting theme = ThemeSetting::system;
    RoutingMode mode = RoutingMode::tun;
    bool connectOnLaunch = false;
    bool startWithWindows = false;
    // Closing the window hides it to the tray instead of quitting.
    bool trayOnClose = true;
    // The direct-site list is applied on connect.
    bool directSitesOn = true;
    // Sites that bypass the tunnel, in the order the Direct sites screen keeps them.
    std::vector<std::string> directSites;
    std::string subscriptionId;  // the selected subscription
    std::string profileId;       // the selected profile within it
    int64_t skippedBuild = 0;    // update build the user chose to skip

    bool operator==(const Settings&) const = default;
};

// What a provider's reply said about the account. A failure carries it, and a failed
// refresh applies it to the stored entry.
struct ProviderState {
    std::string status;  // as Subscription::status
    std::optional<int64_t> expiresAt;
    // The reply spoke about the expiry, so `expiresAt`, even empty, replaces the stored one.
    bool expiresAtKnown = false;
    std::optional<int64_t> updateIntervalSeconds;
    // The reply spoke about the refresh interval.
    bool updateIntervalKnown = false;

    bool operator==(const ProviderState&) const = default;
};

// Refresh bookkeeping of one subscription; a new entry is all zeros.
struct RefreshState {
    int64_t lastAttempt = 0;  // last refresh start or success
    int64_t notBefore = 0;    // no refresh may start before this
    int32_t failures = 0;     // consecutive failed refreshes, 0 to 8

    bool operator==(const RefreshState&) const = default;
};

// Subscription id to its bookkeeping, in byte-wise id order. Lives in the App and is
// never stored: it starts empty at every start of the client.
using RefreshSchedule = std::map<std::string, RefreshState>;

// The exception of the import road: `code` is the failure's code word (what() returns
// it), `message` the provider's announcement (empty when none), `retryAfter` the seconds
// the provider asked the client to wait, `provider` the account data the reply stated.
// Copyable: the import thread copies all four members into its result record.
class ImportFailure : public std::runtime_error {
public:
    ImportFailure(std::string code, std::string message,
                  std::optional<int64_t> retryAfter = std::nullopt,
                  std::optional<ProviderState> provider = std::nullopt)
        : std::runtime_error(code),
          code(std::move(code)),
          message(std::move(message)),
          retryAfter(retryAfter),
          provider(std::move(provider)) {}

    std::string code;
    std::string message;
    std::optional<int64_t> retryAfter;
    std::optional<ProviderState> provider;
};

// settings.json: an object with "language", "theme" ("system", "light", "dark"), "mode"
// ("tun", "proxy"), "connectOnLaunch", "startWithWindows", "trayOnClose",
// "directSitesOn", "directSites" (array of strings), "subscriptionId", "profileId" and
// "skippedBuild" (integer), in this order.
Json settingsToJson(const Settings& settings);

// Starts from the defaults; a value that is no object gives them all. The texts and
// booleans are read with the field readers; "theme" gives dark or light only for exactly
// "dark" or "light" (any other text or kind: system); "mode" is always tun;
// "directSites" keeps the non-empty strings of an array, in order (nothing else is
// checked here); "skippedBuild" keeps 0 unless it is a non-negative integer. Unknown
// members are ignored.
Settings settingsFromJson(const Json& value);

// The stored list: one object per subscription with "id", "name", "url", "status",
// "fetchedAt" and "profiles" (objects of "id", "name", "source", "config",
// "countryCode", "host", "port"), then only the engaged ones of "expiresAt",
// "uploadBytes", "downloadBytes", "totalBytes", "updateIntervalSeconds". "[]" when empty.
Json subscriptionsToJson(const std::vector<Subscription>& subscriptions);

// Reads the stored list; a value that is no array gives an empty list, elements that are
// no objects are skipped. "fetchedAt" keeps 0 unless non-negative; the optional counters
// take any integer in the int64 range (negative ones too). A profile's "port" is taken
// when it is an integer in the int32 range, else 0; a profile is kept only with a
// non-empty "id" and "config", a subscription only with a non-empty "id" and at least one
// kept profile. Order is preserved; nothing is re-checked or recomputed.
std::vector<Subscription> subscriptionsFromJson(const Json& value);

// The field readers: each looks `key` up in `object` (a non-object has no members) and
// writes `out` only when the member is present and of the right kind, otherwise leaves it
// untouched. Floating-point numbers are never integers here.

// A JSON string.
void readStringField(const Json& object, const char* key, std::string& out);
// A JSON boolean.
void readBoolField(const Json& object, const char* key, bool& out);
// A JSON integer, signed or unsigned, from 0 to INT64_MAX.
void readNonNegativeField(const Json& object, const char* key, int64_t& out);
// A JSON integer in the int64 range, negative ones too; `out` becomes engaged.
void readOptionalIntField(const Json& object, const char* key, std::optional<int64_t>& out);

// The first subscription whose id equals `settings.subscriptionId` byte for byte, else
// the first one; null for an empty list. The pointer is into the list.
Subscription* selectedSubscription(std::vector<Subscription>& subscriptions,
                                   const Settings& settings);
const Subscription* selectedSubscription(const std::vector<Subscription>& subscriptions,
                                         const Settings& settings);

// The first profile of `subscription` whose id equals `settings.profileId`, else its
// first profile; null when `subscription` is null or has no profiles.
Profile* selectedProfile(Subscription* subscription, const Settings& settings);
const Profile* selectedProfile(const Subscription* subscription, const Settings& settings);

}  // namespace orvanta
