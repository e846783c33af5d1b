/*
 * Exercises how the subscription list, the settings and other data files are kept on disk, with
 * real Windows files and real per-user encryption. The fixture gives a test its own folder under
 * the temp path; its helpers plant damaged or encrypted bytes, hold handles open so that reads or
 * renames fail, and read back what is left. The rule behind many of the tests is that a failed
 * read is remembered: later saves to the same file are refused until a load succeeds, so defaults
 * or a short list do not replace stored data. The order of load, handle release and save inside a
 * test is therefore part of what it checks.
 */
#include "subscriptions/local_files.h"

#include "common/json.h"
#include "common/win.h"

#include <gtest/gtest.h>

#include <dpapi.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace orvanta {
namespace {

using namespace std::chrono_literals;

// The url carries the text secret-token, which the round-trip test searches for in the stored
// bytes to show that they are not plain text. The id also ends the name and the url, so samples
// with different ids count as different links.
Subscription sampleSubscription(const std::string& id) {
    Subscription subscription;
    subscription.id = id;
    subscription.name = "Sample " + id;
    subscription.url = "https://sub.example.com/secret-token-" + id;
    subscription.fetchedAt = 1700000000;
    Profile profile;
    profile.id = std::string(64, 'a');
    profile.name = "Server";
    profile.config = "{\"outbounds\":[]}";
    subscription.profiles.push_back(profile);
    return subscription;
}

// Produces the encrypted form the loader expects, so a test can put chosen plaintext, valid or
// broken, behind a decryption that succeeds. The flags leave out machine scope, so the blob
// belongs to the current Windows user, the one who decrypts it later in the same process.
std::string protect(const std::string& plaintext) {
    // DATA_BLOB has a non-const pointer even for input; the call reads these bytes and does not
    // change them, which is why the const_cast is acceptable.
    DATA_BLOB input{static_cast<DWORD>(plaintext.size()),
                    reinterpret_cast<BYTE*>(const_cast<char*>(plaintext.data()))};
    DATA_BLOB output{};
    EXPECT_TRUE(CryptProtectData(&input, L"test", nullptr, nullptr, nullptr,
                                 CRYPTPROTECT_UI_FORBIDDEN, &output));
    // The bytes are copied with their explicit length because encrypted data may contain zeros.
    // The copy must come before LocalFree, which releases the buffer that the API allocated.
    std::string blob(reinterpret_cast<const char*>(output.pbData), output.cbData);
    LocalFree(output.pbData);
    return blob;
}

// A fresh folder standing for the data folder, removed afterwards.
class DataFiles : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        // The process id keeps parallel runs apart and the test name keeps tests of one run apart,
        // so none sees another's files.
        folder = std::wstring(temp) + L"orvanta-local-files-" +
                 std::to_wstring(GetCurrentProcessId()) + L"-" +
                 utf8ToWide(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a run that ended before TearDown may have left a folder of
        // this name. Its files would break the checks for missing files.
        std::filesystem::remove_all(folder);
        ASSERT_TRUE(std::filesystem::create_directories(folder));
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::wstring path(const std::wstring& name) const { return folder + L"\\" + name; }
    std::string read(const std::wstring& name) const {
        std::string bytes;
        // EXPECT is used because the ASSERT macros return without a value and do not compile in a
        // function that returns a string.
        EXPECT_EQ(readWholeFile(path(name), bytes), FileRead::ok) << wideToUtf8(name);
        return bytes;
    }
    void write(const std::wstring& name, const std::string& bytes) const {
        // A failed ASSERT leaves this helper, not the calling test, which goes on and reports
        // further failures of its own.
        ASSERT_TRUE(writeFileAtomically(path(name), bytes));
    }
    bool exists(const std::wstring& name) const { return std::filesystem::exists(path(name)); }
    std::vector<Subscription> load(std::string& error) const {
        return loadSubscriptions(folder, &error);
    }
    // Opens a file the way another program might: reading, shared for reading only.
    UniqueHandle hold(const std::wstring& name, DWORD share = FILE_SHARE_READ) const {
        // The default share mode lacks FILE_SHARE_DELETE, so Windows refuses to rename, delete or
        // replace the file while the handle is open, though others can still read it. With a share
        // of 0 even opening it for reading fails. The two modes give the tests two different
        // failures.
        UniqueHandle handle(CreateFileW(path(name).c_str(), GENERIC_READ, share, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        EXPECT_TRUE(handle.valid());
        return handle;
    }

    std::wstring folder;
};

TEST_F(DataFiles, SubscriptionsRoundTripEncryptedAndAnEmptyListIsSavedAsEncryptedBrackets) {
    // Starting from a text that is not empty proves that a successful load clears the error
    // instead of merely leaving it alone.
    std::string error = "unset";
    EXPECT_TRUE(load(error).empty());
    EXPECT_EQ(error, "");
    const std::vector<Subscription> list = {sampleSubscription("a"), sampleSubscription("b")};
    ASSERT_TRUE(saveSubscriptions(folder, list));
    const std::string stored = read(L"subscriptions.dat");
    EXPECT_EQ(stored.find("secret-token"), std::string::npos);
    EXPECT_EQ(load(error), list);
    EXPECT_EQ(error, "");

    ASSERT_TRUE(saveSubscriptions(folder, {}));
    // A plain "[]" would take exactly 2 bytes, so a larger file shows that the empty list went
    // through encryption as well.
    EXPECT_GT(read(L"subscriptions.dat").size(), 2u);
    EXPECT_TRUE(load(error).empty());
    EXPECT_EQ(error, "");
    // Neither a copy set aside as damaged nor the temporary file of the atomic write may remain
    // after normal use.
    EXPECT_FALSE(exists(L"subscriptions.dat.bad"));
    EXPECT_FALSE(exists(L"subscriptions.dat.tmp"));
}

// Covers damage at each stage of loading: no bytes, failed decryption, then decrypted text that is
// no list, no JSON or a list with unknown entries. In all these cases the file is renamed, and its
// bytes stay unchanged under a numbered name.
TEST_F(DataFiles, UnusableListsAreMovedAsideWithoutReplacingOlderCopies) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"an empty file", ""},
        {"no protected data", "this is not a protected blob at all"},
        {"an object", protect("{\"id\":\"a\"}")},
        {"no JSON", protect("[{broken")},
        {"a newer build's entries", protect("[{\"uuid\":\"x\",\"servers\":[1]}]")},
    };
    int attempt = 0;
    for (const auto& c : cases) {
        write(L"subscriptions.dat", c.bytes);
        std::string error;
        EXPECT_TRUE(load(error).empty()) << c.what;
        EXPECT_EQ(error, subscriptionsDamaged) << c.what;
        EXPECT_FALSE(exists(L"subscriptions.dat")) << c.what;
        // Names count from 1, and an older copy keeps its number: the third damaged file becomes
        // movedAsideName(3) while 1 and 2 stay.
        ++attempt;
        EXPECT_EQ(read(movedAsideName(attempt)), c.bytes) << c.what;
    }
    // Checked again after the loop, since a later move could have replaced a copy that was correct
    // when it was first compared. Copy 1 belongs to cases[0], hence the shift by one.
    for (int earlier = 1; earlier <= attempt; ++earlier) {
        EXPECT_EQ(read(movedAsideName(earlier)), cases[earlier - 1].bytes);
    }
    // After a move the client starts afresh and may save.
    ASSERT_TRUE(saveSubscriptions(folder, {sampleSubscription("new")}));
    std::string error;
    EXPECT_EQ(load(error).size(), 1u);

    // A decrypted "[]" is an empty list, not damage.
    write(L"subscriptions.dat", protect("[]"));
    EXPECT_TRUE(load(error).empty());
    EXPECT_EQ(error, "");
    EXPECT_TRUE(exists(L"subscriptions.dat"));
}

TEST_F(DataFiles, AListThatCannotBeReadIsKeptAndNeverOverwrittenUntilItReadsAgain) {
    const std::vector<Subscription> list = {sampleSubscription("kept")};
    ASSERT_TRUE(saveSubscriptions(folder, list));
    const std::string stored = read(L"subscriptions.dat");
    std::string error;
    {
        // Another program holds it without sharing: the read fails.
        UniqueHandle locked = hold(L"subscriptions.dat", 0);
        EXPECT_TRUE(load(error).empty());
        EXPECT_EQ(error, subscriptionsUnreadable);
    }
    // The handle is already closed here, so the file itself could be written. The saves are
    // refused because the last load failed, and the empty list is refused just like a filled one.
    EXPECT_FALSE(saveSubscriptions(folder, {}));
    EXPECT_FALSE(saveSubscriptions(folder, {sampleSubscription("other")}));
    EXPECT_EQ(read(L"subscriptions.dat"), stored);
    EXPECT_FALSE(exists(L"subscriptions.dat.bad"));

    // This successful load lifts the refusal, which is why the same empty save that failed above
    // is accepted two steps later.
    EXPECT_EQ(load(error), list);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(saveSubscriptions(folder, {}));
}

// Here reading works but the rename does not. The error still says damaged, not unreadable, and
// because no copy was set aside, saving stays blocked even after the reader has gone.
TEST_F(DataFiles, AFailedMoveAsideHoldsSavesBackSoTheOriginalSurvives) {
    write(L"subscriptions.dat", "damaged bytes that no decryption accepts");
    std::string error;
    {
        // Readable, but not movable while this handle is open.
        UniqueHandle reader = hold(L"subscriptions.dat");
        EXPECT_TRUE(load(error).empty());
    }
    EXPECT_EQ(error, subscriptionsDamaged);
    ASSERT_TRUE(exists(L"subscriptions.dat"));
    EXPECT_FALSE(exists(L"subscriptions.dat.bad"));
    EXPECT_FALSE(saveSubscriptions(folder, {sampleSubscription("x")}));
    EXPECT_EQ(read(L"subscriptions.dat"), "damaged bytes that no decryption accepts");
}

TEST_F(DataFiles, AtomicReplaceWaitsBrieflyForAReaderAndReportsOneThatStays) {
    write(L"target", "old");
    {
        UniqueHandle reader = hold(L"target");
        // The reader outlasts the retries, so the write gives up, reports false and leaves the old
        // content whole.
        EXPECT_FALSE(writeFileAtomically(path(L"target"), "new"));
    }
    EXPECT_EQ(read(L"target"), "old");

    // The init capture opens the handle on this thread before the task starts, so the file is
    // surely held when the write begins. The lambda is mutable because reset changes the captured
    // handle. The write must keep retrying for longer than the 150 ms sleep to succeed.
    auto released = std::async(std::launch::async, [&, reader = hold(L"target")]() mutable {
        std::this_thread::sleep_for(150ms);
        reader.reset();
    });
    EXPECT_TRUE(writeFileAtomically(path(L"target"), "new"));
    // Waits for the task and passes on an exception from it, if there was one.
    released.get();
    EXPECT_EQ(read(L"target"), "new");
    EXPECT_FALSE(exists(L"target.tmp"));

    write(L"target", "");
    EXPECT_EQ(read(L"target"), "");
}

// Joining an empty folder with a file name would give "\subscriptions.dat", which Windows resolves
// to the root of the current drive. The path function returns an empty path instead, and loads and
// saves treat that as a failure.
TEST_F(DataFiles, AnEmptyFolderRefusesInsteadOfWritingAtTheDriveRoot) {
    EXPECT_EQ(dataFilePath(L"", L"subscriptions.dat"), L"");
    EXPECT_FALSE(writeFileAtomically(L"", "x"));
    EXPECT_FALSE(saveSubscriptions(L"", {sampleSubscription("a")}));
    EXPECT_FALSE(saveSettings(L"", Settings{}));
    std::string error;
    EXPECT_TRUE(loadSubscriptions(L"", &error).empty());
    EXPECT_EQ(error, subscriptionsUnreadable);
    EXPECT_FALSE(std::filesystem::exists(L"\\subscriptions.dat"));
}

TEST_F(DataFiles, ReadsFilesUpTo64MiBAndAListTooLargeForThatIsNotSaved) {
    // Moving the end of the file sets its size without writing the content, so a file at the limit
    // is cheap to make. The size is exact, which lets the test compare the limit with one byte
    // more.
    const auto sized = [&](const std::wstring& name, uint64_t size) {
        UniqueHandle file(CreateFileW(path(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        LARGE_INTEGER end;
        end.QuadPart = static_cast<LONGLONG>(size);
        ASSERT_TRUE(SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN));
        ASSERT_TRUE(SetEndOfFile(file.get()));
    };
    std::string bytes;
    sized(L"exact", maxDataFileBytes);
    EXPECT_EQ(readWholeFile(path(L"exact"), bytes), FileRead::ok);
    EXPECT_EQ(bytes.size(), maxDataFileBytes);
    sized(L"over", maxDataFileBytes + 1);
    EXPECT_EQ(readWholeFile(path(L"over"), bytes), FileRead::failed);
    EXPECT_EQ(readWholeFile(path(L"absent"), bytes), FileRead::missing);
    // A folder that cannot be reached may hold the file: that is no absence.
    EXPECT_EQ(readWholeFile(path(L"no-folder\\absent"), bytes), FileRead::failed);

    ASSERT_TRUE(saveSubscriptions(folder, {sampleSubscription("small")}));
    Subscription huge = sampleSubscription("huge");
    // The config alone fills the whole allowance, so the JSON around it pushes the list past the
    // limit. The save must refuse before it touches the small list already stored.
    huge.profiles[0].config.assign(maxStoredListBytes, 'c');
    EXPECT_FALSE(saveSubscriptions(folder, {huge}));
    std::string error;
    EXPECT_EQ(load(error).size(), 1u);
}

// Unlike a damaged list, unusable settings are not moved aside: the file keeps its bytes and the
// defaults are used in memory. The samples are an array, broken JSON and a bare string, none of
// them an object.
TEST_F(DataFiles, SettingsFallBackToDefaultsAndLoadingNeverRewritesTheFile) {
    EXPECT_EQ(loadSettings(folder), Settings{});
    for (const char* text : {"[]", "{broken", "\"text\""}) {
        write(L"settings.json", text);
        EXPECT_EQ(loadSettings(folder), Settings{}) << text;
        EXPECT_EQ(read(L"settings.json"), text);
    }
    Settings settings;
    settings.language = "fa";
    settings.directSites = {"example.org"};
    settings.skippedBuild = 12;
    ASSERT_TRUE(saveSettings(folder, settings));
    EXPECT_EQ(loadSettings(folder), settings);
}

TEST_F(DataFiles, SettingsThatCannotBeReadAreKeptAndNeverOverwrittenUntilTheyReadAgain) {
    Settings stored;
    stored.language = "tg";
    stored.directSites = {"bank.example"};
    stored.skippedBuild = 11;
    ASSERT_TRUE(saveSettings(folder, stored));
    const std::string text = read(L"settings.json");
    std::string error = "unset";
    {
        UniqueHandle locked = hold(L"settings.json", 0);
        EXPECT_EQ(loadSettings(folder, &error), Settings{});
        EXPECT_EQ(error, settingsUnreadable);
    }
    // A server pick or an hourly refresh saves the defaults the client started with.
    EXPECT_FALSE(saveSettings(folder, Settings{}));
    EXPECT_EQ(read(L"settings.json"), text);

    EXPECT_EQ(loadSettings(folder, &error), stored);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(saveSettings(folder, Settings{}));

    // Missing or holding no object is no read failure: the defaults may be saved.
    std::filesystem::remove(path(L"settings.json"));
    EXPECT_EQ(loadSettings(folder, &error), Settings{});
    EXPECT_EQ(error, "");
    write(L"settings.json", "{broken");
    EXPECT_EQ(loadSettings(folder, &error), Settings{});
    EXPECT_EQ(error, "");
    EXPECT_TRUE(saveSettings(folder, stored));
}

// An offline redirected AppData: the folder cannot be reached at start and comes back
// later with the stored files in it, which the session must not overwrite.
TEST_F(DataFiles, AnUnreachableFolderIsNoMissingFileAndItsFilesAreNotOverwrittenLater) {
    const std::wstring offline = path(L"offline");
    std::string listError;
    std::string settingsError;
    // The folder does not exist yet, so both loads must report unreadable. Treating this as a
    // first start with no files would allow the saves below.
    EXPECT_TRUE(loadSubscriptions(offline, &listError).empty());
    EXPECT_EQ(listError, subscriptionsUnreadable);
    EXPECT_EQ(loadSettings(offline, &settingsError), Settings{});
    EXPECT_EQ(settingsError, settingsUnreadable);

    ASSERT_TRUE(std::filesystem::create_directories(offline));
    Settings stored;
    stored.language = "ky";
    ASSERT_TRUE(
        writeFileAtomically(offline + L"\\settings.json", dumpJson(settingsToJson(stored))));
    ASSERT_TRUE(writeFileAtomically(offline + L"\\subscriptions.dat", protect("[]")));
    const std::string list = read(L"offline\\subscriptions.dat");
    // The list now on disk is valid, so the refusal can come only from the failed load above,
    // remembered for this path.
    EXPECT_FALSE(saveSubscriptions(offline, {sampleSubscription("new")}));
    EXPECT_FALSE(saveSettings(offline, Settings{}));
    EXPECT_EQ(read(L"offline\\subscriptions.dat"), list);
    EXPECT_EQ(loadSettings(offline, &settingsError), stored);
}

// The same at logon, as the session sees it: the lookup fails at start and succeeds later,
// when the stored files are back. A theme change, an import or a refresh of the domains
// cache must not write the defaults and a list of one over them.
TEST_F(DataFiles, ASessionWhoseFolderLookupFailedReportsItsFilesUnreadableAndNeverWritesThem) {
    int lookups = 0;
    // The first lookup yields an empty path and later ones would yield the real folder. A session
    // that asked again would find the files and write over them.
    const DataFolder session([&] { return lookups++ == 0 ? std::wstring() : folder; });
    std::string listError;
    std::string settingsError;
    EXPECT_TRUE(session.loadSubscriptions(&listError).empty());
    EXPECT_EQ(listError, subscriptionsUnreadable);
    EXPECT_EQ(session.loadSettings(&settingsError), Settings{});
    EXPECT_EQ(settingsError, settingsUnreadable);
    EXPECT_EQ(session.readDataFile(L"domains.json"), "");

    Settings stored;
    stored.language = "ky";
    write(L"settings.json", dumpJson(settingsToJson(stored)));
    write(L"subscriptions.dat", protect("[]"));
    write(L"domains.json", "cache");
    const std::string list = read(L"subscriptions.dat");
    EXPECT_FALSE(session.saveSettings(Settings{}));
    EXPECT_FALSE(session.saveSubscriptions({sampleSubscription("imported")}));
    EXPECT_FALSE(session.writeDataFile(L"domains.json", "{}"));
    EXPECT_EQ(read(L"settings.json"), dumpJson(settingsToJson(stored)));
    EXPECT_EQ(read(L"subscriptions.dat"), list);
    EXPECT_EQ(read(L"domains.json"), "cache");
    // One lookup for eight calls shows that the session keeps its first answer, even an empty one.
    EXPECT_EQ(lookups, 1);
}

// Uses the real folder of the current user, not the fixture's. The address comparison shows that
// repeated calls share one object, so a folder found or missed at first stays the same for the
// session.
TEST(DataFolder, IsTheRoamingApplicationDataFolderOfTheUserForTheWholeSession) {
    const std::wstring folder = dataDirectory();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(folder.ends_with(L"\\Orvanta VPN"));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(sessionDataFolder().path(), folder);
    EXPECT_EQ(&sessionDataFolder(), &sessionDataFolder());
}

}  // namespace
}  // namespace orvanta
