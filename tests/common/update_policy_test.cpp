#include "common/update_policy.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace orvanta {
namespace {

TEST(UpdateOfferTest, ClassifiesTheLatestReleaseForThisInstallation) {
    const struct {
        const char* name;
        int64_t latestBuild;
        int32_t minMajor, minMinor;
        int64_t minimumBuild;
        int32_t rollout;
        int64_t currentBuild;
        int32_t osMajor, osMinor;
        uint32_t bucket;
        int64_t skipped;
        UpdateOffer expected;
    } cases[] = {
        {"same build whatever else", 10, 6, 1, 20, 100, 10, 10, 0, 0, 0, UpdateOffer::none},
        {"older build", 9, 6, 1, 0, 100, 10, 10, 0, 0, 0, UpdateOffer::none},
        {"newer build, everybody in rollout", 11, 6, 3, 0, 100, 10, 10, 0, 99, 0, UpdateOffer::optional},
        {"Windows at the minimum", 11, 6, 2, 0, 100, 10, 6, 2, 0, 0, UpdateOffer::optional},
        {"Windows minor below", 11, 6, 2, 0, 100, 10, 6, 1, 0, 0, UpdateOffer::system_too_old},
        {"Windows major below", 11, 6, 1, 0, 100, 10, 5, 9, 0, 0, UpdateOffer::system_too_old},
        {"higher major with lower minor", 11, 6, 3, 0, 100, 10, 10, 0, 0, 0, UpdateOffer::optional},
        {"too old Windows wins over required", 11, 6, 2, 11, 100, 10, 6, 1, 0, 0, UpdateOffer::system_too_old},
        {"required ignores skip and rollout", 11, 6, 1, 11, 0, 10, 10, 0, 99, 11, UpdateOffer::required},
        {"at the minimum build is not required", 11, 6, 1, 10, 0, 10, 10, 0, 0, 0, UpdateOffer::none},
        {"skipped build", 11, 6, 1, 0, 100, 10, 10, 0, 0, 11, UpdateOffer::none},
        {"another build skipped", 11, 6, 1, 0, 100, 10, 10, 0, 0, 12, UpdateOffer::optional},
        {"rollout 0 offers nobody", 11, 6, 1, 0, 0, 10, 10, 0, 0, 0, UpdateOffer::none},
        {"bucket 99 in rollout 100", 11, 6, 1, 0, 100, 10, 10, 0, 99, 0, UpdateOffer::optional},
        {"bucket 99 outside rollout 99", 11, 6, 1, 0, 99, 10, 10, 0, 99, 0, UpdateOffer::none},
        {"bucket 98 inside rollout 99", 11, 6, 1, 0, 99, 10, 10, 0, 98, 0, UpdateOffer::optional},
        {"negative rollout compares as unsigned", 11, 6, 1, 0, -1, 10, 10, 0, 99, 0, UpdateOffer::optional},
    };
    for (const auto& c : cases) {
        UpdateManifest manifest;
        manifest.latest.build = c.latestBuild;
        manifest.latest.minWindowsMajor = c.minMajor;
        manifest.latest.minWindowsMinor = c.minMinor;
        manifest.minimumBuild = c.minimumBuild;
        manifest.rollout = c.rollout;
        const InstallInfo install{c.currentBuild, c.osMajor, c.osMinor, c.bucket, c.skipped};
        EXPECT_EQ(classifyUpdate(manifest, install), c.expected) << c.name;
    }
}

TEST(UpdateOfferTest, ReleaseWithoutWindowsMinimumRunsOnWindows7) {
    const UpdateRelease release;
    EXPECT_EQ(release.minWindowsMajor, 6);
    EXPECT_EQ(release.minWindowsMinor, 1);
}

TEST(AutoInstallTest, InstallsRequiredAlwaysAndOptionalOnlyWhenSwitchedOn) {
    const struct {
        bool autoUpdate;
        UpdateOffer offer;
        bool expected;
    } cases[] = {
        {true, UpdateOffer::required, true},        {false, UpdateOffer::required, true},
        {true, UpdateOffer::optional, true},        {false, UpdateOffer::optional, false},
        {true, UpdateOffer::none, false},           {true, UpdateOffer::system_too_old, false},
        {false, UpdateOffer::system_too_old, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isAutoInstallable(c.autoUpdate, c.offer), c.expected)
            << c.autoUpdate << " " << static_cast<int>(c.offer);
    }
}

TEST(AutoInstallTest, ClientWaitsForAnAbsentUser) {
    const struct {
        const char* name;
        bool autoUpdate;
        UpdateOffer offer;
        bool connected;
        bool windowShown;
        int64_t idleSeconds;
        bool expected;
    } cases[] = {
        {"599 s idle, window shown", true, UpdateOffer::optional, false, true, 599, false},
        {"600 s idle, window shown", true, UpdateOffer::optional, false, true, 600, true},
        {"600 s idle, connected", true, UpdateOffer::optional, true, false, 600, true},
        {"not connected, window hidden", true, UpdateOffer::optional, false, false, 0, true},
        {"connected, window hidden", true, UpdateOffer::optional, true, false, 0, false},
        {"negative idle time, window shown", true, UpdateOffer::optional, false, true, -1, false},
        {"optional with auto update off", false, UpdateOffer::optional, false, false, 100000, false},
        {"required with auto update off", false, UpdateOffer::required, true, true, 600, true},
        {"nothing offered", true, UpdateOffer::none, false, false, 100000, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shouldAutoInstallNow(c.autoUpdate, c.offer, c.connected, c.windowShown, c.idleSeconds), c.expected)
            << c.name;
    }
}

TEST(AutoInstallTest, ServiceInstallsOnlyWithoutConnectionAndClient) {
    EXPECT_TRUE(shouldServiceAutoInstall(true, UpdateOffer::optional, false, false));
    EXPECT_TRUE(shouldServiceAutoInstall(false, UpdateOffer::required, false, false));
    EXPECT_FALSE(shouldServiceAutoInstall(true, UpdateOffer::required, true, false));
    EXPECT_FALSE(shouldServiceAutoInstall(true, UpdateOffer::required, false, true));
    EXPECT_FALSE(shouldServiceAutoInstall(false, UpdateOffer::optional, false, false));
    EXPECT_FALSE(shouldServiceAutoInstall(true, UpdateOffer::system_too_old, false, false));
}

TEST(ManifestSequenceTest, AcceptsTheSameOrANewerSequence) {
    UpdateManifest manifest;
    manifest.sequence = 5;
    EXPECT_TRUE(isSequenceAccepted(manifest, 4));
    EXPECT_TRUE(isSequenceAccepted(manifest, 5));
    EXPECT_FALSE(isSequenceAccepted(manifest, 6));
    EXPECT_TRUE(isSequenceAccepted(manifest, INT64_MIN));
    EXPECT_FALSE(isSequenceAccepted(manifest, INT64_MAX));
}

TEST(RolloutBucketTest, TakesTheDigestHeadModulo100) {
    EXPECT_EQ(rolloutBucket("abc"), 19u);  // ba7816bf
    EXPECT_EQ(rolloutBucket(""), 10u);     // e3b0c442
    EXPECT_EQ(rolloutBucket("orvanta-install"), 78u);  // 2842468e
    for (int id = 0; id < 500; ++id) {
        EXPECT_LT(rolloutBucket(std::to_string(id)), 100u);
    }
}

UpdateStatus fullStatus() {
    UpdateStatus status;
    status.phase = UpdatePhase::failed;
    status.offer = UpdateOffer::system_too_old;
    status.up_to_date = true;
    status.version = "1.1.0";
    status.build = 11;
    status.size = 18446744073709551615u;
    status.notes = {{"ru", "\xD0\xB0"}, {"en", "fixes"}, {"zh", ""}};
    status.received = 7;
    status.total = 9;
    status.error = "bad_file";
    status.installed_version = "1.0.0";
    status.auto_update = false;
    return status;
}

TEST(UpdateStatusTest, WritesMembersInOrderWithErrorLast) {
    EXPECT_EQ(dumpJson(updateStatusToJson(fullStatus())),
              R"({"phase":"failed","offer":"system_too_old","up_to_date":true,"version":"1.1.0","build":11,)"
              R"("size":18446744073709551615,"notes":{"en":"fixes","ru":")" "\xD0\xB0" R"(","zh":""},"received":7,"total":9,)"
              R"("installed_version":"1.0.0","auto_update":false,"error":"bad_file"})");
    UpdateStatus outOfRange;
    outOfRange.phase = static_cast<UpdatePhase>(6);
    outOfRange.offer = static_cast<UpdateOffer>(-1);
    EXPECT_EQ(dumpJson(updateStatusToJson(outOfRange)),
              R"({"phase":"idle","offer":"none","up_to_date":false,"version":"","build":0,"size":0,"notes":{},)"
              R"("received":0,"total":0,"installed_version":"","auto_update":true})");
}

void expectSameStatus(const UpdateStatus& actual, const UpdateStatus& expected, const std::string& name) {
    EXPECT_EQ(actual.phase, expected.phase) << name;
    EXPECT_EQ(actual.offer, expected.offer) << name;
    EXPECT_EQ(actual.up_to_date, expected.up_to_date) << name;
    EXPECT_EQ(actual.version, expected.version) << name;
    EXPECT_EQ(actual.build, expected.build) << name;
    EXPECT_EQ(actual.size, expected.size) << name;
    EXPECT_EQ(actual.notes, expected.notes) << name;
    EXPECT_EQ(actual.received, expected.received) << name;
    EXPECT_EQ(actual.total, expected.total) << name;
    EXPECT_EQ(actual.error, expected.error) << name;
    EXPECT_EQ(actual.installed_version, expected.installed_version) << name;
    EXPECT_EQ(actual.auto_update, expected.auto_update) << name;
}

TEST(UpdateStatusTest, RoundTripsThroughThePipeText) {
    for (UpdatePhase phase : {UpdatePhase::idle, UpdatePhase::checking, UpdatePhase::ready, UpdatePhase::downloading,
                              UpdatePhase::installing, UpdatePhase::failed}) {
        UpdateStatus status = fullStatus();
        status.phase = phase;
        expectSameStatus(updateStatusFromJson(parseJson(dumpJson(updateStatusToJson(status)))), status,
                         updatePhaseName(phase));
    }
    for (UpdateOffer offer : {UpdateOffer::none, UpdateOffer::optional, UpdateOffer::required}) {
        UpdateStatus status;
        status.offer = offer;
        expectSameStatus(updateStatusFromJson(updateStatusToJson(status)), status, "offer");
    }
}

TEST(UpdateStatusTest, ReadsMistypedMembersAsDefaults) {
    const UpdateStatus defaults;
    UpdateStatus fromNotes;
    fromNotes.notes = {{"en", "a"}, {"ru", "b"}};
    UpdateStatus truncated;
    truncated.build = 12;
    truncated.size = 12;
    truncated.received = 3;
    UpdateStatus negativeBuild;
    negativeBuild.build = -12;
    const struct {
        const char* json;
        const UpdateStatus& expected;
    } cases[] = {
        {"[1,2]", defaults},
        {"null", defaults},
        {R"({"phase":"Ready","offer":2,"up_to_date":"true","auto_update":null,"version":5,"error":[],)"
         R"("installed_version":{}})",
         defaults},
        {R"({"notes":{"en":"a","ru":1}})", defaults},
        {R"({"notes":["a"]})", defaults},
        {R"({"ru":"b","notes":{"ru":"b","en":"a"}})", fromNotes},
        {R"({"build":12.9,"size":12.7,"received":3})", truncated},
        {R"({"build":-12.5})", negativeBuild},
        {R"({"build":1e300,"size":1e300,"received":-1,"total":-0.5})", defaults},
        {R"({"build":18446744073709551615,"size":1.8446744073709552e19,"total":true,"received":"7"})", defaults},
        {R"({"build":-9.3e18,"total":1e-300})", defaults},
    };
    for (const auto& c : cases) {
        const Json value = parseJson(c.json);
        ASSERT_FALSE(value.is_discarded()) << c.json;
        expectSameStatus(updateStatusFromJson(value), c.expected, c.json);
    }
    EXPECT_EQ(jsonUint64Or(parseJson(R"({"n":18446744073709551615})"), "n"), UINT64_MAX);
    EXPECT_EQ(jsonUint64Or(parseJson(R"({"n":1.8446744073709550e19})"), "n"), 18446744073709549568u);
    EXPECT_EQ(jsonStringOr(parseJson(R"({"s":1})"), "s", "x"), "x");
    EXPECT_TRUE(jsonBoolOr(parseJson(R"([true])"), "b", true));
}

}  // namespace
}  // namespace orvanta
