#include "subscriptions/subscription.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {
namespace {

Profile storedProfile(const std::string& id, const std::string& config) {
    Profile profile;
    profile.id = id;
    profile.name = "Server " + id;
    profile.source = "vless://" + id;
    profile.config = config;
    profile.countryCode = "NL";
    profile.host = "example.com";
    profile.port = 443;
    return profile;
}

Subscription fullSubscription() {
    Subscription subscription;
    subscription.id = "0123456789abcdef0123456789abcdef";
    subscription.name = "Премиум";
    subscription.url = "https://example.com/sub/1";
    subscription.profiles = {storedProfile("a1", "{\"outbounds\":[]}"),
                             storedProfile("b2", "{\"log\":{}}")};
    subscription.expiresAt = -5;
    subscription.uploadBytes = 10;
    subscription.downloadBytes = 20;
    subscription.totalBytes = INT64_MAX;
    subscription.updateIntervalSeconds = 3600;
    subscription.status = "LIMITED";
    subscription.fetchedAt = 1767225600;
    return subscription;
}

TEST(UsedBytesTest, AddsUploadAndDownloadWithoutWrapping) {
    const struct {
        std::optional<int64_t> upload, download;
        int64_t used;
    } cases[] = {
        {std::nullopt, std::nullopt, 0}, {10, std::nullopt, 10},
        {std::nullopt, 20, 20},          {10, 20, 30},
        {INT64_MAX, 1, INT64_MAX},       {INT64_MAX, INT64_MAX, INT64_MAX},
        {INT64_MAX - 1, 1, INT64_MAX},   {-5, 7, 7},
        {INT64_MIN, INT64_MIN, 0},
    };
    for (const auto& c : cases) {
        Subscription subscription;
        subscription.uploadBytes = c.upload;
        subscription.downloadBytes = c.download;
        EXPECT_EQ(usedBytes(subscription), c.used)
            << c.upload.value_or(-1) << " + " << c.download.value_or(-1);
    }
}

TEST(SettingsJsonTest, WritesEveryKeyInOrderAndReadsItBack) {
    Settings settings;
    settings.language = "fa";
    settings.theme = ThemeSetting::dark;
    settings.connectOnLaunch = true;
    settings.startWithWindows = true;
    settings.trayOnClose = false;
    settings.directSitesOn = false;
    settings.directSites = {"example.org", "xn--e1afmkfd.xn--p1ai"};
    settings.subscriptionId = "s";
    settings.profileId = "p";
    settings.skippedBuild = 42;
    EXPECT_EQ(dumpJson(settingsToJson(settings)),
              R"({"language":"fa","theme":"dark","mode":"tun","connectOnLaunch":true,)"
              R"("startWithWindows":true,"trayOnClose":false,"directSitesOn":false,)"
              R"("directSites":["example.org","xn--e1afmkfd.xn--p1ai"],"subscriptionId":"s",)"
              R"("profileId":"p","skippedBuild":42})");
    EXPECT_EQ(settingsFromJson(parseJson(dumpJson(settingsToJson(settings)))), settings);

    for (const ThemeSetting theme : {ThemeSetting::system, ThemeSetting::light}) {
        settings.theme = theme;
        EXPECT_EQ(settingsFromJson(settingsToJson(settings)), settings);
    }
    EXPECT_EQ(dumpJson(settingsToJson(Settings{})),
              R"({"language":"","theme":"system","mode":"tun","connectOnLaunch":false,)"
              R"("startWithWindows":false,"trayOnClose":true,"directSitesOn":true,)"
              R"("directSites":[],"subscriptionId":"","profileId":"","skippedBuild":0})");
}

TEST(SettingsJsonTest, ProxyModeComesBackAsTun) {
    Settings settings;
    settings.mode = RoutingMode::proxy;
    const Json written = settingsToJson(settings);
    EXPECT_EQ(written["mode"], "proxy");
    EXPECT_EQ(settingsFromJson(written).mode, RoutingMode::tun);
}

TEST(SettingsJsonTest, MissingAndMistypedMembersKeepTheirDefaults) {
    const Settings defaults;
    for (const char* text : {"null", "[]", "\"settings\"", "7", "{}", "not json",
                             R"({"language":5,"trayOnClose":"false","directSitesOn":0,)"
                             R"("subscriptionId":null,"profileId":[],"connectOnLaunch":1})"}) {
        EXPECT_EQ(settingsFromJson(parseJson(text)), defaults) << text;
    }

    const struct {
        const char* json;
        ThemeSetting theme;
    } themes[] = {
        {R"({"theme":"dark"})", ThemeSetting::dark},
        {R"({"theme":"light"})", ThemeSetting::light},
        {R"({"theme":"Dark"})", ThemeSetting::system},
        {R"({"theme":"LIGHT"})", ThemeSetting::system},
        {R"({"theme":2})", ThemeSetting::system},
        {R"({"theme":""})", ThemeSetting::system},
    };
    for (const auto& c : themes) {
        EXPECT_EQ(settingsFromJson(parseJson(c.json)).theme, c.theme) << c.json;
    }

    const struct {
        const char* json;
        int64_t skippedBuild;
    } builds[] = {
        {R"({"skippedBuild":12})", 12},
        {R"({"skippedBuild":-1})", 0},
        {R"({"skippedBuild":18446744073709551615})", 0},
        {R"({"skippedBuild":9223372036854775807})", INT64_MAX},
        {R"({"skippedBuild":7.0})", 0},
        {R"({"skippedBuild":"7"})", 0},
    };
    for (const auto& c : builds) {
        EXPECT_EQ(settingsFromJson(parseJson(c.json)).skippedBuild, c.skippedBuild) << c.json;
    }
}

TEST(SettingsJsonTest, DirectSitesKeepOnlyNonEmptyStringsOfAnArray) {
    EXPECT_EQ(settingsFromJson(
                  parseJson(R"({"directSites":["b.example.com","",3,"a.example.org",null," x "]})"))
                  .directSites,
              (std::vector<std::string>{"b.example.com", "a.example.org", " x "}));
    EXPECT_TRUE(
        settingsFromJson(parseJson(R"({"directSites":"example.com"})")).directSites.empty());
    EXPECT_EQ(settingsFromJson(parseJson(R"({"directSites":["a.com","a.com"],"extra":{}})"))
                  .directSites.size(),
              2u);
}

TEST(SubscriptionListJsonTest, WritesTheStoredFormAndReadsItBack) {
    const std::vector<Subscription> list = {fullSubscription()};
    const std::string written = dumpJson(subscriptionsToJson(list));
    EXPECT_EQ(
        written,
        R"([{"id":"0123456789abcdef0123456789abcdef","name":"Премиум",)"
        R"("url":"https://example.com/sub/1","status":"LIMITED","fetchedAt":1767225600,)"
        R"("profiles":[{"id":"a1","name":"Server a1","source":"vless://a1",)"
        R"("config":"{\"outbounds\":[]}","countryCode":"NL","host":"example.com","port":443},)"
        R"({"id":"b2","name":"Server b2","source":"vless://b2","config":"{\"log\":{}}",)"
        R"("countryCode":"NL","host":"example.com","port":443}],"expiresAt":-5,)"
        R"("uploadBytes":10,"downloadBytes":20,"totalBytes":9223372036854775807,)"
        R"("updateIntervalSeconds":3600}])");
    EXPECT_EQ(subscriptionsFromJson(parseJson(written)), list);
    EXPECT_EQ(dumpJson(subscriptionsToJson({})), "[]");
}

TEST(SubscriptionListJsonTest, UnsetCountersAreLeftOutAndStayUnset) {
    Subscription subscription = fullSubscription();
    subscription.expiresAt.reset();
    subscription.uploadBytes.reset();
    subscription.downloadBytes.reset();
    subscription.totalBytes.reset();
    subscription.updateIntervalSeconds.reset();
    const Json written = subscriptionsToJson({subscription});
    EXPECT_EQ(written[0].size(), 6u);
    EXPECT_EQ(subscriptionsFromJson(written), std::vector<Subscription>{subscription});
}

TEST(SubscriptionListJsonTest, DropsEntriesWithoutIdOrUsableProfiles) {
    const auto read = [](const std::string& text) {
        return subscriptionsFromJson(parseJson(text));
    };
    const std::string good = R"({"id":"p","config":"{}"})";

    const auto one =
        read(R"([{"id":"s","profiles":[)" + good + R"(,{"id":"q","name":"no config"}]}])");
    ASSERT_EQ(one.size(), 1u);
    ASSERT_EQ(one[0].profiles.size(), 1u);
    EXPECT_EQ(one[0].profiles[0].id, "p");

    for (const std::string& text : {
             std::string(
                 R"([{"id":"s","profiles":[{"config":"{}"},{"id":"q"},{"id":"","config":"{}"}]}])"),
             std::string(R"([{"id":"","profiles":[)" + good + "]}]"),
             std::string(R"([{"profiles":[)" + good + "]}]"),
             std::string(R"([{"id":"s","profiles":{"id":"p","config":"{}"}}])"),
             std::string(R"([{"id":"s","profiles":[]}])"),
             std::string(R"([{"id":7,"profiles":[)" + good + "]}]"),
             std::string(R"({"id":"s","profiles":[)" + good + "]}"),
             std::string("not json"),
         }) {
        EXPECT_TRUE(read(text).empty()) << text;
    }

    // Non-objects are skipped, order is kept, unknown members are ignored.
    const auto kept = read(R"([1,{"id":"b","profiles":[)" + good +
                           R"(],"future":true},"x",)"
                           R"({"id":"a","profiles":[)" +
                           good + "]}]");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].id, "b");
    EXPECT_EQ(kept[1].id, "a");
}

TEST(SubscriptionListJsonTest, ReadsNumbersLeniently) {
    const struct {
        const char* members;
        int port;
        std::optional<int64_t> expiresAt;
        int64_t fetchedAt;
    } cases[] = {
        {R"("port":70000)", 70000, std::nullopt, 0},
        {R"("port":4294967296)", 0, std::nullopt, 0},
        {R"("port":-1)", -1, std::nullopt, 0},
        {R"("port":443.0)", 0, std::nullopt, 0},
        {R"("port":"443")", 0, std::nullopt, 0},
        {R"("expiresAt":1.5e9)", 0, std::nullopt, 0},
        {R"("expiresAt":-5)", 0, -5, 0},
        {R"("expiresAt":18446744073709551615)", 0, std::nullopt, 0},
        {R"("expiresAt":9223372036854775807)", 0, INT64_MAX, 0},
        {R"("fetchedAt":-3)", 0, std::nullopt, 0},
        {R"("fetchedAt":99)", 0, std::nullopt, 99},
    };
    for (const auto& c : cases) {
        // Each member goes where it belongs: "port" into the profile, the rest beside it.
        const std::string member = c.members;
        const bool isPort = member.starts_with(R"("port")");
        const std::string text = std::string(R"([{"id":"s",)") + (isPort ? "" : member + ",") +
                                 R"("profiles":[{"id":"p","config":"{}")" +
                                 (isPort ? "," + member : "") + "}]}]";
        const auto list = subscriptionsFromJson(parseJson(text));
        ASSERT_EQ(list.size(), 1u) << text;
        EXPECT_EQ(list[0].profiles[0].port, c.port) << text;
        EXPECT_EQ(list[0].expiresAt, c.expiresAt) << text;
        EXPECT_EQ(list[0].fetchedAt, c.fetchedAt) << text;
    }
}

TEST(FieldReadersTest, WriteOnlyMembersOfTheirKind) {
    const Json object = parseJson(R"({"s":"text","b":true,"i":-4,"u":18446744073709551615,)"
                                  R"("f":2.0,"n":null,"big":9223372036854775807})");
    std::string text = "kept";
    readStringField(object, "b", text);
    readStringField(object, "missing", text);
    readStringField(Json::array({"s"}), "s", text);
    EXPECT_EQ(text, "kept");
    readStringField(object, "s", text);
    EXPECT_EQ(text, "text");

    bool flag = false;
    readBoolField(object, "s", flag);
    EXPECT_FALSE(flag);
    readBoolField(object, "b", flag);
    EXPECT_TRUE(flag);

    int64_t count = 9;
    for (const char* key : {"i", "u", "f", "n", "s"}) {
        readNonNegativeField(object, key, count);
    }
    EXPECT_EQ(count, 9);
    readNonNegativeField(object, "big", count);
    EXPECT_EQ(count, INT64_MAX);

    std::optional<int64_t> value;
    for (const char* key : {"u", "f", "n", "s", "missing"}) {
        readOptionalIntField(object, key, value);
    }
    EXPECT_FALSE(value.has_value());
    readOptionalIntField(object, "i", value);
    EXPECT_EQ(value, -4);
}

TEST(SelectionTest, FallsBackToTheFirstEntry) {
    std::vector<Subscription> list = {fullSubscription(), fullSubscription()};
    list[1].id = "second";
    Settings settings;

    EXPECT_EQ(selectedSubscription(list, settings), &list[0]);
    settings.subscriptionId = "second";
    EXPECT_EQ(selectedSubscription(list, settings), &list[1]);
    settings.subscriptionId = "SECOND";
    EXPECT_EQ(selectedSubscription(list, settings), &list[0]);
    EXPECT_EQ(selectedSubscription(std::vector<Subscription>{}, settings), nullptr);

    settings.profileId = "b2";
    EXPECT_EQ(selectedProfile(&list[1], settings), &list[1].profiles[1]);
    settings.profileId = "gone";
    EXPECT_EQ(selectedProfile(&list[1], settings), &list[1].profiles[0]);
    EXPECT_EQ(selectedProfile(static_cast<Subscription*>(nullptr), settings), nullptr);
    list[0].profiles.clear();
    EXPECT_EQ(selectedProfile(&list[0], settings), nullptr);

    const std::vector<Subscription>& constList = list;
    EXPECT_EQ(selectedProfile(selectedSubscription(constList, settings), settings), nullptr);
}

TEST(ImportFailureTest, CarriesItsCodeAsWhatAndCopiesAllMembers) {
    const ImportFailure bare("rate_limit", "");
    EXPECT_STREQ(bare.what(), "rate_limit");
    EXPECT_EQ(bare.code, "rate_limit");
    EXPECT_TRUE(bare.message.empty());
    EXPECT_FALSE(bare.retryAfter.has_value());
    EXPECT_FALSE(bare.provider.has_value());

    ProviderState state;
    state.status = "EXPIRED";
    state.expiresAtKnown = true;
    state.updateIntervalSeconds = 3600;
    state.updateIntervalKnown = true;
    ImportFailure copy = bare;
    try {
        throw ImportFailure("key_expired", "Продлите подписку", 60, state);
    } catch (const std::runtime_error& error) {
        copy = dynamic_cast<const ImportFailure&>(error);
    }
    EXPECT_STREQ(copy.what(), "key_expired");
    EXPECT_EQ(copy.message, "Продлите подписку");
    EXPECT_EQ(copy.retryAfter, 60);
    EXPECT_EQ(copy.provider, state);
}

}  // namespace
}  // namespace orvanta
