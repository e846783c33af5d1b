#pragma once

// The update status that the service reports to the client, the records of a verified
// update manifest, and the pure rules over them: whether a release is offered to this
// installation, whether an offer may be installed without the user, and whether a
// manifest is new enough. Free functions over plain records: no state, no locks, safe on
// any thread.

#include "common/json.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

// The updater's phase; the word in parentheses is its JSON form.
enum class UpdatePhase : int32_t {
    idle = 0,         // ("idle") no manifest held, nothing to do
    checking = 1,     // ("checking") fetching and verifying the manifest
    ready = 2,        // ("ready") holding a verified manifest
    downloading = 3,  // ("downloading") install queued, or installer being fetched and checked
    installing = 4,   // ("installing") the installer runs
    failed = 5,       // ("failed") an install attempt failed; `error` names why
};

// What is offered to this installation.
enum class UpdateOffer : int32_t {
    none = 0,            // ("none") no newer build, skipped by the user, or outside the rollout
    optional = 1,        // ("optional") a newer build is offered
    required = 2,        // ("required") this build is below the manifest's minimum build
    system_too_old = 3,  // ("system_too_old") a newer build needs a newer Windows
};

struct UpdateStatus {
    UpdatePhase phase = UpdatePhase::idle;
    UpdateOffer offer = UpdateOffer::none;
    bool up_to_date = false;               // the running build is at least the latest build
    std::string version;                   // version text of the latest release
    int64_t build = 0;                     // its build number
    uint64_t size = 0;                     // its installer size in bytes
    std::map<std::string, std::string> notes;  // release notes by language code
    uint64_t received = 0;                 // installer bytes received so far
    uint64_t total = 0;                    // installer bytes expected
    std::string error;                     // failure code word, only in phase failed
    std::string installed_version;         // version text of the running installation
    bool auto_update = true;               // automatic updates are switched on

    bool operator==(const UpdateStatus&) const = default;
};

// This installation as the offer rule sees it.
struct InstallInfo {
    int64_t currentBuild = 0;
    int32_t osMajor = 0;
    int32_t osMinor = 0;
    uint32_t rolloutBucket = 0;  // 0 to 99, from rolloutBucket()
    int64_t skippedBuild = 0;    // the build the user chose to skip; 0 for none
};

// The latest release inside a manifest.
struct UpdateRelease {
    std::string version;
    int64_t build = 0;
    std::string sha256;  // of the installer, 64 lower-case hex characters
    uint64_t size = 0;
    std::vector<std::string> urls;  // https addresses of the installer, in the order tried
    std::map<std::string, std::string> notes;
    int32_t minWindowsMajor = 6;  // the lowest Windows the release runs on
    int32_t minWindowsMinor = 1;
    std::string published;  // no rule reads it
};

// A verified update manifest.
struct UpdateManifest {
    int64_t sequence = 0;  // greater than 0
    std::string channel;   // no rule reads it
    UpdateRelease latest;
    int64_t minimumBuild = 0;  // below it an update is required
    int32_t rollout = 0;       // percentage of installations offered an optional build
    std::vector<std::string> mirrors;
};

// The phase's word; "idle" for any value outside 1 to 5.
const char* updatePhaseName(UpdatePhase phase);

// The status as an object with the members "phase", "offer" (its word; "none" for any
// value outside 1 to 3), "up_to_date", "version", "build", "size", "notes" (keys in
// ascending byte order), "received", "total", "installed_version", "auto_update", and
// "error" last, only when it is not empty.
Json updateStatusToJson(const UpdateStatus& status);

// Reads any JSON value leniently and never throws: members are found by name in any
// order, and a missing or mistyped member keeps its default (a value that is no object
// gives all defaults). Phase and offer words must match exactly. "build" takes any JSON
// number (a fraction is cut off), "size", "received" and "total" any JSON number in
// range of uint64; numbers outside their type's range give 0. "notes" is taken only
// when every value in it is a string, else it stays empty as a whole.
UpdateStatus updateStatusFromJson(const Json& value);

// The member under `key` of the right type, else the fallback (also when `object` is no
// object). jsonUint64Or takes any JSON number within 0..UINT64_MAX (a fraction is cut
// off) and gives 0 otherwise. None of them throws.
std::string jsonStringOr(const Json& object, const char* key, const std::string& fallback);
bool jsonBoolOr(const Json& object, const char* key, bool fallback);
uint64_t jsonUint64Or(const Json& object, const char* key);

// The offer rule, first match wins: latest build not newer than the running one: none;
// Windows below the release's minimum (major, then minor): system_too_old; running build
// below the manifest's minimum build: required; latest build skipped by the user: none;
// bucket below the rollout (both as uint32): optional; otherwise none.
UpdateOffer classifyUpdate(const UpdateManifest& manifest, const InstallInfo& install);

// A required offer always; an optional one while automatic updates are on.
bool isAutoInstallable(bool autoUpdate, UpdateOffer offer);

// The client's rule: auto-installable, and the user has been idle for 600 seconds or
// more, or the client is neither connected nor showing its window.
bool shouldAutoInstallNow(bool autoUpdate, UpdateOffer offer, bool connected, bool windowShown,
                          int64_t idleSeconds);

// The service's rule: auto-installable, no connection is active and no client runs.
bool shouldServiceAutoInstall(bool autoUpdate, UpdateOffer offer, bool connectionActive, bool clientRunning);

// The manifest's sequence is at least the stored one, so the same manifest may come again.
bool isSequenceAccepted(const UpdateManifest& manifest, int64_t storedSequence);

// 0 to 99: the first 8 hex digits of the install id's SHA-256, modulo 100.
uint32_t rolloutBucket(std::string_view installId);

}  // namespace orvanta
