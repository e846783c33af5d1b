#pragma once

// The client's files in its per-user data folder (the roaming application-data folder
// plus "\Orvanta VPN"): "settings.json" (compact JSON), "subscriptions.dat" (the compact
// JSON list encrypted for the current Windows user with the Data Protection API) and
// "domains.json" (the allowed-domains cache). Every write is atomic: the bytes go to the
// name plus ".tmp", are flushed, and replace the target only then.
//
// Stored data is never lost to a failed read. A settings file or list that cannot be
// read for any reason other than its absence (sharing violation, access denied, a short
// read, an unreachable folder, a decryption failure that is not the data's fault) stays
// where it is, and saves of that file are held back until a later load reads it, so the
// defaults or the empty list the client then starts with never overwrite it. Only a file
// not found in a folder that can be reached counts as absent. A list that is unusable by
// its content (undecryptable data, no JSON array, or an array of which this build accepts
// no entry) is moved aside to "subscriptions.dat.bad", or ".bad.2", ".bad.3", ... when
// older copies are there; when that move fails too, saves are held back as for an
// unreadable list.
//
// The folder is looked up once for the session (DataFolder): one that could not be found
// at start leaves every file unreadable and every save refused for the rest of the
// session, even once it could be found, for it may hold files the session never read.
//
// The plaintext of the list lives only in storage that is wiped before it is freed: the
// decrypted bytes, the JSON reader's copy of them and the text written for encryption.
// The JSON trees built from it and into it are the library's own and are freed unwiped.
//
// The Windows calls live in local_files_win.cpp; the portable rules that decide what a
// load does live in local_files.cpp and are tested natively. Loads and saves of the
// settings and the list run on the UI thread, "domains.json" on the import thread. The
// operations keep no state except the session's folder and the set of files whose saves
// are held back, which is guarded by a lock. Paths are UTF-16 Windows paths; nothing here
// throws for file or Data Protection failures.

#include "common/crypto.h"
#include "subscriptions/subscription.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

// The largest file that is read into memory (64 MiB; exactly this size is read).
inline constexpr uint64_t maxDataFileBytes = 64ull * 1024 * 1024;

// The largest list text that is saved. Encryption adds a header, padding and a MAC (a
// few hundred bytes), so anything saved stays below maxDataFileBytes and loads again.
inline constexpr uint64_t maxStoredListBytes = maxDataFileBytes - 1024 * 1024;

// The error words of a load of the stored list.
inline constexpr std::string_view subscriptionsUnreadable = "subscriptions_unreadable";
inline constexpr std::string_view subscriptionsDamaged = "subscriptions_damaged";
// The error word of a load of settings that exist but cannot be read.
inline constexpr std::string_view settingsUnreadable = "settings_unreadable";

enum class FileRead { ok, missing, failed };

// ---- Portable rules -------------------------------------------------------------------

// Whether `subscriptions` can be saved and loaded again: its stored text is at most
// maxStoredListBytes. The text it measures is wiped before it is freed.
bool fitsStoredList(const std::vector<Subscription>& subscriptions);

// The compact JSON text that is encrypted into "subscriptions.dat".
SecretText storedListText(const std::vector<Subscription>& subscriptions);

// What a decrypted list holds: true and the accepted subscriptions when it is a JSON
// array of which at least one entry is accepted or which is empty; false (move it aside)
// when the text is no JSON array, or a non-empty array of which no entry is accepted (a
// newer build's format). The reader's copy of the text is wiped before it is freed.
bool readStoredList(std::string_view plaintext, std::vector<Subscription>& subscriptions);

// Whether a failed decryption (the system's error code) is the data's fault, so the file
// is of no use to this user; other failures leave the file in place.
bool decryptionFailureIsDamage(uint32_t errorCode);

// The name the `attempt`-th (1, 2, ...) unusable list is moved to: "subscriptions.dat.bad",
// then "subscriptions.dat.bad.2", ...
std::wstring movedAsideName(int attempt);

// How many moved-aside names are tried before the move counts as failed.
inline constexpr int maxMovedAsideCopies = 100;

// ---- Files (Windows only) ---------------------------------------------------------------

// The data folder, created when missing; empty when the application-data folder cannot be
// determined. Asks the shell at every call: the session asks once, through DataFolder.
std::wstring dataDirectory();

// `folder` + "\" + `name`; empty when the folder is empty, so nothing is ever written at
// the root of a drive.
std::wstring dataFilePath(const std::wstring& folder, const std::wstring& name);

// Reads the whole file (shared for reading only) into `bytes`: missing when it is not
// found in a folder that exists, failed when it cannot be opened (an unreachable folder
// included) or read whole or is larger than maxDataFileBytes. `bytes` is of no use
// unless the result is ok.
FileRead readWholeFile(const std::wstring& path, std::string& bytes);

// Writes `bytes` to path + ".tmp", flushes and closes it, then moves it over `path`
// (write-through), retrying the move for a short while when another process holds the
// target. True when `path` holds exactly `bytes`; on false it is unchanged (a ".tmp"
// file may be left behind). An empty path is refused.
bool writeFileAtomically(const std::wstring& path, std::string_view bytes);

// "settings.json": the defaults when the file is missing, unreadable or holds no object.
// `error`, when given, receives settingsUnreadable when the file exists but cannot be
// read (left in place; its saves held back until a later load reads it), else "".
Settings loadSettings(const std::wstring& folder, std::string* error = nullptr);
// False, and the file unchanged, when its saves are held back or the write fails.
bool saveSettings(const std::wstring& folder, const Settings& settings);

// "subscriptions.dat", as described at the top. `error`, when given, receives "" (read,
// or nothing stored yet), subscriptionsUnreadable (left in place; saves held back) or
// subscriptionsDamaged (moved aside; saves held back only when the move failed).
std::vector<Subscription> loadSubscriptions(const std::wstring& folder, std::string* error);

// Encrypts and writes the list. False, and the stored file unchanged, when its saves are
// held back, the list does not fit (fitsStoredList), encryption fails or the
// write fails.
bool saveSubscriptions(const std::wstring& folder, const std::vector<Subscription>& subscriptions);

// The data folder of one session, looked up once when it is built. A failed lookup (an
// offline redirected AppData at logon) leaves the session without a folder: both loads
// report their files unreadable and every save and write is refused, also once the lookup
// would succeed. The operations are those above, on the folder found.
class DataFolder {
public:
    explicit DataFolder(const std::function<std::wstring()>& lookup) : path_(lookup()) {}

    // Empty when the lookup failed.
    const std::wstring& path() const { return path_; }

    Settings loadSettings(std::string* error = nullptr) const;
    bool saveSettings(const Settings& settings) const;
    std::vector<Subscription> loadSubscriptions(std::string* error = nullptr) const;
    bool saveSubscriptions(const std::vector<Subscription>& subscriptions) const;

    // A file of the folder: its bytes, or "" when it cannot be read whole; an atomic write.
    std::string readDataFile(const std::wstring& name) const;
    bool writeDataFile(const std::wstring& name, std::string_view bytes) const;

private:
    std::wstring path_;
};

// The process's data folder: dataDirectory, asked at the first call. The App's store and
// the allowed-domains cache share it.
const DataFolder& sessionDataFolder();

}  // namespace orvanta
