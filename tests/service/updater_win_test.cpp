#include "service/updater.h"

#include "common/crypto.h"
#include "common/json.h"
#include "common/win.h"
#include "service/update_settings.h"
#include "tests/support/eventually.h"
#include "tests/support/net_testing.h"
#include "tests/support/signed_documents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace orvanta::service {
namespace {

using namespace std::chrono_literals;

// Limit for each wait on background work; a wait that runs out yields false, which the surrounding
// assertion reports.
constexpr auto waitBound = 20s;

// A file that cannot be opened reads as an empty string. Tests lean on this: an empty installer
// record means that the installer never ran, and a poll may read a record before it exists.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The temporary stream closes at the end of the statement, so the bytes are written out before the
// caller hands the path to the server or to a waiting program.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

template <typename Predicate>
bool eventually(Predicate predicate) {
    return test::eventually(predicate, waitBound);
}

// The updater on the real machine: HKLM values under a key of its own, a folder of its
// own, the loopback HTTPS server of the test fixture, and the stand-in installer and
// client recording how they were started.
class UpdaterOnWindows : public ::testing::Test {
protected:
    // The "ports" file holds four numbers in the order read here. A missing or short file leaves
    // the stream failed, and the assertion then stops the suite before a test runs with port 0.
    static void SetUpTestSuite() {
        std::istringstream ports(
            readFile(std::filesystem::path(UPDATER_TEST_SERVER_DIR) / "ports"));
        ports >> mainPort >> otherPort >> untrustedPort >> plainPort;
        const std::string ca = readFile(std::filesystem::path(UPDATER_TEST_SERVER_DIR) / "ca.pem");
        ASSERT_TRUE(ports && !ca.empty()) << "the test server is not running";
        net::trustRootForTests(ca);
    }

    void SetUp() override {
        // Process id and counter keep parallel runs and successive tests apart: the second test of
        // process 4200 gets "u4200-2". The same text names the folder, registry key, event, served
        // files and request tag.
        unique = "u" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
        folder = std::filesystem::temp_directory_path() / ("orvanta-updater-" + unique);
        // Process ids are reused, so a folder of the same name may remain from an earlier run.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(STAND_IN_CLIENT, folder / "orvanta.exe");
        registryKey = "SOFTWARE\\Orvanta VPN Test\\" + unique;
        system = windowsUpdaterSystem(registryKey);
        const std::wstring quitName = L"Local\\OrvantaUpdaterTest-" + utf8ToWide(unique);
        // Manual reset and initially unset: once set, the event stays set however often the
        // installer or quitIsSet() looks at it.
        quitEvent.reset(CreateEventW(nullptr, TRUE, FALSE, quitName.c_str()));
        // Set on this process so that an installer started from it inherits both names. They must
        // be in place before the updater starts anything.
        SetEnvironmentVariableW(L"ORVANTA_STAND_IN_QUIT_EVENT", quitName.c_str());
        SetEnvironmentVariableW(L"ORVANTA_STAND_IN_RECORD", installerRecord().c_str());
        installer = readFile(STAND_IN_INSTALLER);
        ASSERT_FALSE(installer.empty());
    }

    void TearDown() override {
        // The updater goes first because it works in the registry key and folder that are removed
        // next.
        updater.reset();
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, utf8ToWide(registryKey).c_str());
        // With an error code, a file still held by a program that is ending does not make the
        // clean-up throw.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    static std::string url(int port, const std::string& pathAndQuery) {
        return "https://127.0.0.1:" + std::to_string(port) + pathAndQuery;
    }
    // Serves `bytes` at the address it returns.
    std::string serve(const std::string& name, const std::string& bytes) {
        // The server's folder is shared by all tests, so the file name carries the unique prefix,
        // and the returned query repeats it: "m.json" becomes "u4200-2-m.json" in both places.
        writeFile(std::filesystem::path(UPDATER_TEST_SERVER_DIR) / "files" / (unique + "-" + name),
                  bytes);
        return url(mainPort, "/file?name=" + unique + "-" + name);
    }
    // Digest and size are taken from installerBytes and not from what the addresses deliver, so a
    // test can sign one file and serve another.
    std::string serveManifest(const std::string& name, int64_t sequence, int64_t build,
                              const std::vector<std::string>& urls,
                              const std::string& installerBytes) {
        const Json manifest = {{"sequence", sequence},
                               {"latest",
                                {{"version", "1.1.0"},
                                 {"build", build},
                                 {"sha256", sha256Hex(installerBytes)},
                                 {"size", installerBytes.size()},
                                 {"urls", urls}}}};
        return serve(name, signer().sign(dumpJson(manifest)));
    }
    // One signer lasts for the whole run, so the public key given to the updater matches manifests
    // signed earlier or later.
    static test::DocumentSigner& signer() {
        static test::DocumentSigner instance;
        return instance;
    }
    std::filesystem::path installerRecord() const { return folder / "installer-record.txt"; }
    std::filesystem::path clientRecord() const { return folder / "client-command-line.txt"; }
    // The file name contains the build number, so this path only fits tests that install build 11.
    std::filesystem::path installerPath() const {
        return folder / "updates" / "OrvantaVPN-11-setup.exe";
    }

    // May be called again within a test to act as a restarted service. The new updater is
    // constructed first, then the earlier one is destroyed by the assignment, and only then does
    // the new one start. Both share the same system object, so stored registry values carry over.
    void startUpdater(const std::string& manifestUrl) {
        UpdaterEnvironment environment;
        environment.manifestUrl = manifestUrl;
        environment.manifestPublicKey = signer().publicKeyPem();
        environment.fetch = [](const net::HttpRequest& request) { return net::fetch(request); };
        environment.fetchToFile = [](const net::HttpRequest& request, std::FILE* file) {
            return net::fetchToFile(request, file);
        };
        environment.clock = systemUpdaterClock();
        environment.system = system;
        environment.serviceFolder = folder;
        updater = std::make_unique<Updater>(std::move(environment));
        Updater::Hooks hooks;
        // Only session 1 counts as connected, which is why installs asked for by session 1 lead to
        // a relaunch with --connect.
        hooks.connectedBy = [](uint32_t session) { return session == 1; };
        hooks.connectionActive = [] { return true; };  // no install of its own accord
        // The event is passed as a bare handle and stays owned by the fixture, so quitEvent has to
        // outlive the updater.
        updater->start(std::move(hooks), quitEvent.get());
    }
    UpdateStatus status() { return updater->requestStatus(0, false, true); }
    bool checked() {
        // The wait accepts any phase except checking, so it relies on the phase having changed by
        // the time requestStatus returns. True means that the check has ended, not that it found
        // an update.
        updater->requestStatus(0, true, true);
        return eventually([&] { return status().phase != UpdatePhase::checking; });
    }
    bool quitIsSet() { return WaitForSingleObject(quitEvent.get(), 0) == WAIT_OBJECT_0; }
    // Writes straight to the registry so that a test can choose a type and byte count that do not
    // belong together. The key is created if it does not exist yet.
    void writeRegistry(const std::wstring& name, DWORD type, const void* data, DWORD size) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, utf8ToWide(registryKey).c_str(), 0, nullptr,
                                  0, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(key);
    }

    static inline int mainPort = 0;
    static inline int otherPort = 0;
    static inline int untrustedPort = 0;
    static inline int plainPort = 0;
    // Static because GoogleTest builds a new fixture object for each test; an ordinary member
    // would start from 0 every time and repeat names.
    static inline int counter = 0;
    std::string unique;
    std::filesystem::path folder;
    std::string registryKey;
    std::shared_ptr<UpdaterSystem> system;
    UniqueHandle quitEvent;
    std::string installer;
    // Declared after quitEvent and system, so it is destroyed before them even without TearDown.
    std::unique_ptr<Updater> updater;
};

// Three addresses are tried: the built-in one has no such file, old.json has sequence 4 below the
// stored 5 and is passed over despite its higher build 12, and good.json with the equal sequence 5
// is accepted, giving build 11.
TEST_F(UpdaterOnWindows, ChecksTheBuiltInAddressThenTheStoredMirrorsInOrderSkippingALowerSequence) {
    const std::string tag = "&tag=" + unique;
    serveManifest("old.json", 4, 12, {"https://127.0.0.1/x"}, installer);
    serveManifest("good.json", 5, 11, {"https://127.0.0.1/x"}, installer);
    system->writeNumber("Sequence", 5);
    system->writeText("Mirrors", url(mainPort, "/file?name=" + unique + "-old.json" + tag) + "\n" +
                                     url(otherPort, "/file?name=" + unique + "-good.json" + tag) +
                                     "\n");
    startUpdater(url(mainPort, "/file?name=missing" + tag));
    ASSERT_TRUE(checked());
    EXPECT_EQ(status().phase, UpdatePhase::ready);
    EXPECT_EQ(status().build, 11);
    EXPECT_EQ(system->readText("Mirrors"), "") << "the accepted manifest names no mirrors";

    net::HttpRequest log;
    // The tag selects this test's requests from the shared server's log. The expected ports, main,
    // main and other, show the missing file, old.json and good.json being fetched in that order.
    log.url = url(mainPort, "/log?tag=" + unique);
    const std::string expected = std::to_string(mainPort) + " - -\n" + std::to_string(mainPort) +
                                 " - -\n" + std::to_string(otherPort) + " - -\n";
    EXPECT_EQ(net::fetch(log).body, expected);
}

TEST_F(UpdaterOnWindows, RunsTheInstallerFromTheFirstAddressThatDeliversTheSignedFile) {
    std::string wrongDigest = installer;
    // Flipping one bit of the last byte keeps the size, so only the digest can tell this file from
    // the signed one.
    wrongDigest.back() ^= 1;
    const std::string good = serve("good.exe", installer);
    const std::string wrong = serve("wrong.exe", wrongDigest);
    // Starts with exactly the signed bytes, so it is the extra length that has to be noticed.
    const std::string larger = serve("larger.exe", installer + "tail");
    const std::string unreachable = url(plainPort, "/");
    struct Case {
        const char* name;
        std::vector<std::string> urls;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"a wrong digest, then a good mirror", {wrong, good}, "install_failed"},
        {"a file larger than signed, then a good mirror", {larger, good}, "install_failed"},
        {"a wrong digest, then an unreachable mirror", {wrong, unreachable}, "bad_file"},
        {"two unreachable mirrors", {unreachable, url(untrustedPort, "/")}, "network"},
    };
    for (size_t index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.name);
        // The previous round's updater must be gone before its installer file is deleted.
        updater.reset();
        // Wine lets go of an ended program's image a little later.
        ASSERT_TRUE(eventually([&] {
            std::error_code ignored;
            std::filesystem::remove(installerPath(), ignored);
            return !std::filesystem::exists(installerPath());
        }));
        // The installer appends to its record, so a line from the previous round would spoil the
        // comparison.
        std::filesystem::remove(installerRecord());
        // Each round offers sequence 1 again although the registry key is kept between rounds; an
        // equal sequence is still accepted.
        startUpdater(
            serveManifest("m" + std::to_string(index) + ".json", 1, 11, c.urls, installer));
        ASSERT_TRUE(checked());
        ASSERT_EQ(updater->requestInstall(11, 2, false).phase, UpdatePhase::downloading);
        ASSERT_TRUE(eventually([&] { return status().phase == UpdatePhase::failed; }));
        EXPECT_EQ(status().error, c.error);
        const std::string ran = readFile(installerRecord());
        if (std::string(c.error) == "install_failed") {
            EXPECT_EQ(ran, "\"" + installerPath().string() + "\" /S /UPDATE quit=1\n")
                << "the client was told to quit first";
            EXPECT_FALSE(quitIsSet()) << "an installer that gave up lets the client run again";
        } else {
            EXPECT_EQ(ran, "");
            EXPECT_FALSE(std::filesystem::exists(installerPath()));
        }
    }
}

TEST_F(UpdaterOnWindows, RelaunchesTheClientOfTheAskingSessionAfterTheInstallerEnds) {
    startUpdater(serveManifest("m.json", 1, 11, {serve("good.exe", installer)}, installer));
    ASSERT_TRUE(checked());
    // The arguments are the build, the asking session and the automatic flag; the flag shows up as
    // --auto on the client's command line.
    ASSERT_EQ(updater->requestInstall(11, 1, true).phase, UpdatePhase::downloading);
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(clientRecord()); }));
    // The client creates the file before its line is written out, so existence alone is not enough
    // and the content is polled as well.
    EXPECT_TRUE(eventually([&] {
        return readFile(clientRecord()) ==
               "\"" + (folder / "orvanta.exe").string() + "\" --updated --connect --auto\n";
    })) << readFile(clientRecord());
    EXPECT_EQ(status().error, "install_failed");
    for (const auto* name : {L"RelaunchTime", L"RelaunchSession", L"RelaunchConnect",
                             L"RelaunchBuild", L"RelaunchAuto"}) {
        // A deleted value and a stored 0 both read as 0, so either way of clearing the record
        // passes.
        EXPECT_EQ(system->readNumber(wideToUtf8(name)), 0u) << "the record is used up";
    }
}

TEST_F(UpdaterOnWindows,
       KeepsTheQuitSignalAndTheRelaunchRecordWhenTheServiceStopsDuringTheInstall) {
    const std::filesystem::path release = folder / "release-installer";
    // Makes the installer wait until the release file exists, so it is still running when the
    // updater stops. It must be set before the install starts, because the installer inherits it.
    SetEnvironmentVariableW(L"ORVANTA_STAND_IN_HOLD", release.c_str());
    startUpdater(serveManifest("m.json", 1, 11, {serve("good.exe", installer)}, installer));
    ASSERT_TRUE(checked());
    ASSERT_EQ(updater->requestInstall(11, 1, false).phase, UpdatePhase::downloading);
    // The installer writes its record before it begins to hold, so from here on it is running and
    // waiting.
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(installerRecord()); }));
    EXPECT_EQ(status().phase, UpdatePhase::installing);
    // What the service manager's stop does while the installer replaces the files.
    updater->stop();
    EXPECT_TRUE(quitIsSet()) << "the client stays away until the new service starts";
    EXPECT_EQ(system->readNumber("RelaunchBuild"), 11u);
    EXPECT_EQ(system->readNumber("RelaunchSession"), 1u);
    // Session 1 counts as connected through the connectedBy hook, hence 1; the install was not
    // automatic, hence 0 below.
    EXPECT_EQ(system->readNumber("RelaunchConnect"), 1u);
    EXPECT_EQ(system->readNumber("RelaunchAuto"), 0u);
    // Lets the held installer end now instead of after its own limit of 600 waits of 100 ms. The
    // variable is then removed so that installers of later tests do not hold.
    writeFile(release, "");
    SetEnvironmentVariableW(L"ORVANTA_STAND_IN_HOLD", nullptr);

    // This build comes back instead of 11: the install did not take effect.
    startUpdater(url(plainPort, "/"));
    // Phase and error are read right after this call without polling, so the failure must be set
    // before it returns.
    updater->resumeAfterInstall();
    EXPECT_EQ(status().phase, UpdatePhase::failed);
    EXPECT_EQ(status().error, "install_failed");
    // The command line is rebuilt from the stored record alone: Connect 1 gives --connect, and
    // Auto 0 leaves out --auto.
    EXPECT_TRUE(eventually([&] {
        return readFile(clientRecord()) ==
               "\"" + (folder / "orvanta.exe").string() + "\" --updated --connect\n";
    })) << readFile(clientRecord());
}

TEST_F(UpdaterOnWindows, CancelDuringTheDownloadDeletesThePartialFile) {
    const uint64_t size = 4'000'000;
    // The delay stretches the transfer so that the cancel arrives in the middle. The signed size
    // equals the number of bytes asked for, so a size mismatch does not end the download first.
    const std::string slow = url(mainPort, "/bytes?n=" + std::to_string(size) + "&delay_ms=20");
    startUpdater(serveManifest("m.json", 1, 11, {slow}, std::string(size, 'x')));
    ASSERT_TRUE(checked());
    ASSERT_EQ(updater->requestInstall(11, 1, false).phase, UpdatePhase::downloading);
    // Bytes have to arrive first; otherwise the partial file might not exist yet and its deletion
    // would prove nothing.
    ASSERT_TRUE(eventually([&] { return status().received > 0; }));
    EXPECT_TRUE(std::filesystem::exists(installerPath()));
    updater->cancel();
    // A cancel leads back to ready with no error, unlike a failed download, which ends in failed.
    ASSERT_TRUE(eventually([&] { return status().phase == UpdatePhase::ready; }));
    EXPECT_EQ(status().error, "");
    EXPECT_FALSE(std::filesystem::exists(installerPath()));
    EXPECT_EQ(readFile(installerRecord()), "");
}

TEST_F(UpdaterOnWindows, ResumeIgnoresAnExpiredRelaunchRecordAndHonoursAFreshOne) {
    const auto now = static_cast<uint64_t>(systemUpdaterClock()->unixTime());
    const DWORD session = 1;  // a REG_DWORD counts like a REG_QWORD
    const uint64_t one = 1;
    const uint64_t build = 10;
    // A record 901 seconds old counts as expired and one 5 seconds old as fresh. The expired round
    // runs first, while no client record exists; in the other order the fresh round's file would
    // break the check for absence.
    for (const uint64_t startedAt : {now - 901, now - 5}) {
        writeRegistry(L"RelaunchTime", REG_QWORD, &startedAt, sizeof startedAt);
        writeRegistry(L"RelaunchSession", REG_DWORD, &session, sizeof session);
        writeRegistry(L"RelaunchConnect", REG_QWORD, &one, sizeof one);
        writeRegistry(L"RelaunchBuild", REG_QWORD, &build, sizeof build);
        startUpdater(url(plainPort, "/"));
        updater->resumeAfterInstall();
        // The record is cleared in both rounds, so an expired one is not looked at again on the
        // next start.
        EXPECT_EQ(system->readNumber("RelaunchTime"), 0u);
        if (startedAt == now - 901) {
            // Absence cannot be polled for, so a fixed pause gives a wrongly started client time
            // to leave its record.
            std::this_thread::sleep_for(2s);
            EXPECT_FALSE(std::filesystem::exists(clientRecord()))
                << "an expired record starts no client";
        }
    }
    // RelaunchAuto was not written, so it reads as 0 and --auto is missing from the line.
    EXPECT_TRUE(eventually([&] {
        return readFile(clientRecord()) ==
               "\"" + (folder / "orvanta.exe").string() + "\" --updated --connect\n";
    })) << readFile(clientRecord());
}

TEST_F(UpdaterOnWindows, ListsAndDeletesOnlyPlainFilesAndPreparesOnlyAPlainDownloadFolder) {
    writeFile(folder / "a.old", "x");
    writeFile(folder / "busy.old", "x");
    std::filesystem::create_directories(folder / "folder.old");
    // The handle is opened without FILE_SHARE_DELETE, so Windows refuses to delete busy.old while
    // it is open.
    UniqueHandle busy(CreateFileW((folder / "busy.old").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(busy);
    auto names = system->listFiles(folder);
    ASSERT_TRUE(names);
    // Directory listings come in no promised order. The expected names include the client copied
    // by SetUp and leave out the directory folder.old, although its name also ends in ".old".
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"a.old", "busy.old", "orvanta.exe"}));
    // A folder that cannot be listed gives no result at all, which callers can tell from an empty
    // list.
    EXPECT_FALSE(system->listFiles(folder / "missing"));
    EXPECT_EQ(system->deleteFile(folder / "a.old"), DeleteResult::deleted);
    EXPECT_EQ(system->deleteFile(folder / "a.old"), DeleteResult::absent);
    EXPECT_EQ(system->deleteFile(folder / "busy.old"), DeleteResult::failed);

    EXPECT_TRUE(system->prepareDownloadFolder(folder / "updates"));
    EXPECT_TRUE(system->prepareDownloadFolder(folder / "updates")) << "an existing folder is taken";
    writeFile(folder / "file", "x");
    // An ordinary file occupying the name is refused as a download folder.
    EXPECT_FALSE(system->prepareDownloadFolder(folder / "file"));
}

// Wine makes up every file's access list, so what is checked is the descriptor the folder
// is made with and set to: SYSTEM and administrators alone, inherited by everything
// inside, nothing inherited from above.
TEST(DownloadFolder, IsMadeForSystemAndAdministratorsOnly) {
    // P blocks inheritance from above, OICI passes each entry on to files and folders inside, and
    // FA grants full access to SY (SYSTEM) and BA (administrators).
    EXPECT_EQ(downloadFolderSecurityText(), L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
}

// A junction planted where the download folder goes would send the installer wherever it
// points. The fixture plants one (a link Wine shows as a reparse point). Wine cannot
// remove such a link through any Windows call (it removes what the link points to, or
// fails as that is not empty), so what holds there is the refusal: the link is never
// taken as the download folder and what it points to is left alone. On Windows the
// junction itself is removed and a plain folder made in its place.
TEST(DownloadFolder, NeverTakesAJunctionPlantedInItsPlace) {
    const std::filesystem::path root = PLANTED_FOLDER;
    const std::filesystem::path planted = root / "updates";
    ASSERT_EQ(GetFileAttributesW(planted.c_str()) &
                  (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT),
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));

    std::shared_ptr<UpdaterSystem> system = windowsUpdaterSystem("SOFTWARE\\Orvanta VPN Test");
    const bool prepared = system->prepareDownloadFolder(planted);
    // GetFileAttributesW describes the link itself and not its target, so the reparse bit shows
    // whether the link is still there.
    const DWORD attributes = GetFileAttributesW(planted.c_str());
    // Both outcomes are accepted, but each must be consistent: success means a real directory
    // without a reparse point, refusal means that the link is still in place.
    if (prepared) {
        EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
        EXPECT_EQ(attributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    } else {
        EXPECT_NE(attributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    }
    // Read through the target's own path, so it shows in either case that the contents behind the
    // link were not removed.
    EXPECT_EQ(readFile(root / "elsewhere" / "kept.txt"), "x");
}

TEST(ServiceUpdaterEnvironment, UsesTheBuildSettingsAndTheProgramFolder) {
    const UpdaterEnvironment environment = serviceUpdaterEnvironment();
    EXPECT_EQ(environment.manifestUrl, "https://example.com/app/windows/update.json");
    EXPECT_EQ(environment.manifestPublicKey, manifestPublicKey);
    EXPECT_EQ(environment.serviceFolder, std::filesystem::path(moduleDirectory()));
    EXPECT_TRUE(environment.fetch && environment.fetchToFile && environment.clock &&
                environment.system);
}

TEST_F(UpdaterOnWindows, ReadsRegistryValuesOnlyOfTheirTypeAndSize) {
    const uint32_t dword = 7;
    // Needs more than 32 bits, so a reader that cut it to a DWORD would return 2 and be caught.
    const uint64_t qword = 0x100000002;
    const std::wstring text = L"https://a.test/u\n";
    const std::wstring longest(4094, L'a');  // 8190 bytes with its NUL
    // With its NUL this takes 4096 * 2 = 8192 bytes, one character more than the longest text that
    // is still read.
    const std::wstring tooLong(4095, L'a');
    writeRegistry(L"Dword", REG_DWORD, &dword, sizeof dword);
    writeRegistry(L"Qword", REG_QWORD, &qword, sizeof qword);
    // The same eight bytes as the valid Qword, so the type alone causes the 0 expected below.
    writeRegistry(L"Binary", REG_BINARY, &qword, sizeof qword);
    // Declares the right type but stores only 2 of its 4 bytes, so the size has to be checked too.
    writeRegistry(L"ShortDword", REG_DWORD, &dword, 2);
    // Registry sizes are in bytes and include the NUL: these 17 characters take (17 + 1) * 2 = 36
    // bytes.
    writeRegistry(L"Text", REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * 2));
    writeRegistry(L"Expand", REG_EXPAND_SZ, text.c_str(),
                  static_cast<DWORD>((text.size() + 1) * 2));
    writeRegistry(L"Longest", REG_SZ, longest.c_str(), static_cast<DWORD>(longest.size() * 2 + 2));
    writeRegistry(L"TooLong", REG_SZ, tooLong.c_str(), static_cast<DWORD>(tooLong.size() * 2 + 2));
    // Wrong type, wrong size and a missing value all read as 0, so a caller cannot tell them apart
    // from a stored 0.
    const std::vector<std::pair<const char*, uint64_t>> numbers = {{"Dword", 7},  {"Qword", qword},
                                                                   {"Binary", 0}, {"ShortDword", 0},
                                                                   {"Text", 0},   {"Missing", 0}};
    for (const auto& [name, expected] : numbers) {
        EXPECT_EQ(system->readNumber(name), expected) << name;
    }
    const std::vector<std::pair<const char*, std::string>> texts = {
        {"Text", "https://a.test/u\n"},      {"Expand", ""},  {"Dword", ""},
        {"Longest", std::string(4094, 'a')}, {"TooLong", ""}, {"Missing", ""}};
    for (const auto& [name, expected] : texts) {
        EXPECT_EQ(system->readText(name), expected) << name;
    }
    // The non-ASCII letter checks the conversion to UTF-16 and back, and the newline must survive
    // because the mirror list separates its addresses with it.
    system->writeText("Written", "ü\n");
    system->writeNumber("WrittenNumber", qword);
    EXPECT_EQ(system->readText("Written"), "ü\n");
    EXPECT_EQ(system->readNumber("WrittenNumber"), qword);
    system->deleteValue("Written");
    EXPECT_EQ(system->readText("Written"), "");
}

}  // namespace
}  // namespace orvanta::service
