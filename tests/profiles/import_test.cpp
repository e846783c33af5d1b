/*
 * Runs import texts through parseProfiles and checks either the resulting profiles or the exact
 * refusal. Small builders wrap a text in base64, JSON strings or a VLESS configuration, so that
 * cases can stack the layers the import has to take off again. Limits on size, profile count and
 * nesting are tried on both sides of the boundary, and two timing cases compare the same amount of
 * content in two shapes. The last case reads a table of links with outside expectations; the two
 * maps before it list, by row number, where our answers differ.
 */
#include "profiles/import.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "tests/support/base64.h"
#include "tests/support/import_checks.h"
#include "tests/support/timing.h"

namespace orvanta {
namespace {

using test::base64Encode;
using test::Refusal;
using test::refusalOf;

// The UTF-8 byte order mark. The import has to skip it at the start of the text and again after
// each decoded layer.
const std::string bom = "\xEF\xBB\xBF";
const std::string tooLarge = "The configuration is too large.";
const std::string nothingFound =
    "No supported connection profiles were found. Use a configuration or subscription link.";
const std::string tooDeep = "The configuration is nested too deeply.";
const std::string tooMany = "The configuration contains too many profiles.";
const std::string wireGuard = "WireGuard and AmneziaWG are not supported in this version.";
const std::string singBox = "Sing-box configurations are not supported in this version.";
const std::string webPage = "The server returned a web page instead of a connection configuration.";
const std::string badJson = "The server returned an invalid JSON configuration.";

std::vector<std::string> namesOf(const std::vector<Profile>& profiles) {
    std::vector<std::string> names;
    for (const Profile& profile : profiles) {
        names.push_back(profile.name);
    }
    return names;
}

// "Source" is the fallback name, so it shows up in a result only where neither the link nor the
// JSON around it supplies a name.
std::vector<std::string> importedNames(const std::string& text) {
    return namesOf(parseProfiles(text, "Source"));
}

// refusalOf reports a text that imports as "<accepted>", so a text taken by mistake fails the
// comparison instead of passing unnoticed.
Refusal importRefusal(const std::string& text) {
    return refusalOf([&] { parseProfiles(text, "Source"); });
}

// The refusals expected here share this code, except those for web pages, which carry "web_page".
Refusal invalid(const std::string& message) {
    return {message, "invalid_config"};
}

// Quoting and escaping turn the line breaks of a link list into backslash pairs, which gives one
// JSON string: a layer the import must undo before it looks for links.
std::string jsonString(const std::string& text) {
    return dumpJson(Json(text));
}

// The arguments are pasted in unescaped, so they must need no JSON escaping. The text has to start
// with the brace: one case cuts off that first character to put an "endpoints" member in front.
std::string vlessConfig(const std::string& name, const std::string& id, int port = 443,
                        const std::string& address = "json.example") {
    return R"({"remarks":")" + name +
           R"(","outbounds":[{"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":")" +
           address + R"(","port":)" + std::to_string(port) + R"(,"users":[{"id":")" + id +
           R"("}]}]}}]})";
}

// Two protocols and two names, so that a lost, doubled or swapped link shows in the list of names.
const std::string twoLinks = "vless://u@a.example#A\ntrojan://pw@b.example#B";

TEST(ParseProfiles, unwrapsBase64AndJsonStringsAroundLinks) {
    const std::vector<std::string> both = {"A", "B"};
    // The insert breaks the base64 after its eighth character, so line breaks inside it must be
    // ignored. A lone leading quote does not parse as JSON and must fall back to plain text. The
    // last row holds A twice: the backslash pair ends link B, the x before the next scheme is
    // skipped, and the second A is dropped as a repeat, which leaves two names.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain list", twoLinks},
        {"base64", base64Encode(twoLinks)},
        {"base64 with prefix and line breaks",
         "BASE64:" + base64Encode(twoLinks).insert(8, "\r\n")},
        {"JSON string", jsonString(twoLinks)},
        {"base64 of a JSON string", base64Encode(jsonString(twoLinks))},
        {"JSON string of base64", jsonString(base64Encode(twoLinks))},
        {"array of links", "[\"vless://u@a.example#A\", \"trojan://pw@b.example#B\"]"},
        {"BOM at every level",
         bom + " \n" + base64Encode(bom + jsonString(bom + base64Encode(bom + twoLinks)))},
        {"a double quote without JSON is plain text", "\"" + twoLinks},
        {"links on one line", "see vless://u@a.example#A trojan://pw@b.example#B"},
        {"upper-case schemes", "VLESS://u@a.example#A\nTROJAN://pw@b.example#B"},
        {"quotes, tags and escaped line breaks end links",
         "<p>'vless://u@a.example#A'</p>`trojan://pw@b.example#B`\\nxvless://u@a.example#A"},
    };
    for (const auto& [what, text] : cases) {
        std::vector<std::string> names = importedNames(text);
        EXPECT_EQ(names, both) << what;
    }
    // A backslash before any other letter is part of the link.
    EXPECT_EQ(importedNames("vless://u@a.example#A\\tB\\rtrojan://pw@b.example#B\\"),
              (std::vector<std::string>{"A\\tB", "B\\"}));
}

TEST(ParseProfiles, readsXrayConfigurationsAndBareOutbounds) {
    const std::vector<Profile> one = parseProfiles(vlessConfig("Json", "X"), "Source");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].name, "Json");
    EXPECT_EQ(one[0].host, "json.example");
    // For a complete configuration the source is the text as it came, not a rewritten form.
    EXPECT_EQ(one[0].source, vlessConfig("Json", "X"));

    const std::string outbound =
        R"({"protocol":"trojan","settings":{"servers":[{"address":"t.example","port":8443,"password":"p"}]}})";
    const std::vector<Profile> bare = parseProfiles(outbound, "Source");
    ASSERT_EQ(bare.size(), 1u);
    // A bare outbound is wrapped into a configuration of its own, with its text and key order
    // intact.
    EXPECT_EQ(bare[0].source, R"({"outbounds":[)" + outbound + "]}");
    EXPECT_EQ(bare[0].port, 8443);
    EXPECT_EQ(bare[0].name, "Source");

    // JSON config inside base64 opening with a byte-order mark.
    EXPECT_EQ(importedNames(base64Encode(bom + vlessConfig("Marked", "X"))),
              std::vector<std::string>{"Marked"});
}

// A link without a fragment takes its name from the objects around it, then from the source name
// given by the caller, and at last from a built-in one.
TEST(ParseProfiles, inheritsNamesDownTheTree) {
    EXPECT_EQ(importedNames(R"({"remarks":"Parent","list":["vless://u@a.example"]})"),
              std::vector<std::string>{"Parent"});
    // The blank "remarks" and the empty "remark" are passed over in favour of "name", which then
    // reaches the link through two members that have no name of their own.
    EXPECT_EQ(importedNames(
                  R"({"remarks":"  ","remark":"","name":"N2","x":{"y":["vless://u@a.example"]}})"),
              std::vector<std::string>{"N2"});
    // A number serves as a name too, in its printed form.
    EXPECT_EQ(importedNames(R"({"title":7,"x":["vless://u@a.example"]})"),
              std::vector<std::string>{"7"});
    EXPECT_EQ(importedNames(R"({"x":["vless://u@a.example"]})"),
              std::vector<std::string>{"Source"});
    EXPECT_EQ(namesOf(parseProfiles("vless://u@a.example", "  ")),
              std::vector<std::string>{"Orvanta"});
}

TEST(ParseProfiles, acceptsExactlyEightMebibytes) {
    const std::string link = "vless://u@a.example#A";
    // Trailing spaces bring the text to the exact limit without adding to the link: they must not
    // end up in its name.
    std::string text = link + std::string(maxImportBytes - link.size(), ' ');
    // Pins the constant itself, so that changing maxImportBytes alone cannot slip through.
    ASSERT_EQ(text.size(), 8u * 1024 * 1024);
    EXPECT_EQ(importedNames(text), std::vector<std::string>{"A"});
    // One more space adds no content and is still refused: the size that counts is that of the raw
    // text, before blanks are trimmed.
    text.push_back(' ');
    EXPECT_EQ(importRefusal(text), invalid(tooLarge));
}

// Host and name differ from link to link, so none is dropped as a repeat and the count going in is
// the count coming out. The text ends with a line break.
std::string linkList(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += "trojan://pw@t" + std::to_string(i) + ".example#N" + std::to_string(i) + "\n";
    }
    return text;
}

TEST(ParseProfiles, acceptsAtMostFourThousandNinetySixProfiles) {
    EXPECT_EQ(parseProfiles(linkList(4096), "S").size(), 4096u);
    EXPECT_EQ(importRefusal(linkList(4097)), invalid(tooMany));

    // The same link 4096 times: the copies share one id, so a single profile remains. The dumped
    // array ends in a bracket, which the last check cuts off to append a null as one more element.
    const std::string strings =
        dumpJson(Json(std::vector<std::string>(4096, "trojan://pw@t.example")));
    // Repeats count against the limit before they are removed.
    EXPECT_EQ(parseProfiles(strings, "S").size(), 1u);
    // Any node after the last allowed profile fails, even one that yields nothing.
    EXPECT_EQ(importRefusal(strings.substr(0, strings.size() - 1) + ",null]"), invalid(tooMany));
}

// Each JSON string holding one link is its own walk node; the list must not be moved
// whole for every one of them.
TEST(ParseProfiles, readsLinksInManyStringsAsFastAsOneList) {
    const std::string list = linkList(4096);
    // The final line break is cut first; otherwise split would yield an empty last string and the
    // array would hold 4097 elements.
    const std::string strings = dumpJson(Json(split(list.substr(0, list.size() - 1), '\n')));
    // The count is checked inside the timed call, so a fast time cannot come from reading less.
    const auto importMs = [](const std::string& text) {
        return test::millisecondsOf([&] { EXPECT_EQ(parseProfiles(text, "S").size(), 4096u); });
    };
    const double listMs = importMs(list);
    // The bound is relative to the plain list, which cancels out the speed of the machine; the
    // extra 50 ms absorb noise when both times are small. Work that grows with the square of the
    // number of strings would go past it.
    EXPECT_LT(importMs(strings), 3 * listMs + 50);
}

// Hostile bodies may hold one object of very many members: reading it must cost no more
// than reading an array of as many elements.
TEST(ParseProfiles, readsAnObjectOfManyMembersAsFastAsAnArray) {
    std::string object = "{";
    std::string array = "[";
    // The keys are distinct, so the object really has 100000 members. That is far above the
    // profile limit, but zeros yield no profiles, so the limit does not cut the reading short.
    for (int i = 0; i < 100000; ++i) {
        const std::string separator = i == 0 ? "" : ",";
        object += separator + "\"k" + std::to_string(i) + "\":0";
        array += separator + "0";
    }
    object += "}";
    array += "]";
    // Both bodies hold no link and must end in the same refusal, which shows that they were read
    // to the end and not stopped by a limit.
    const auto refusalMs = [](const std::string& text) {
        return test::millisecondsOf([&] { EXPECT_EQ(importRefusal(text), invalid(nothingFound)); });
    };
    const double arrayMs = refusalMs(array);
    EXPECT_LT(refusalMs(object), 5 * arrayMs + 100);
}

TEST(ParseProfiles, walksSixteenLevelsDeepAndNoFurther) {
    // Builds a link inside the given number of arrays: nested(2) is two brackets, the quoted link
    // and two closing brackets.
    const auto nested = [](int arrays) {
        return std::string(arrays, '[') + "\"vless://u@a.example#A\"" + std::string(arrays, ']');
    };
    // The root text is level 0, each array one more, the string inside one more again.
    EXPECT_EQ(importedNames(nested(15)), std::vector<std::string>{"A"});
    // With 15 arrays the string sits on level 16, the last one allowed; a sixteenth array pushes
    // it to level 17.
    EXPECT_EQ(importRefusal(nested(16)), invalid(tooDeep));

    // Each JSON string around base64 adds two levels.
    std::string deepText = twoLinks;
    // Eight rounds of two levels put the links on level 16 exactly. The outermost layer is then a
    // JSON string, so the base64 added below is a seventeenth level.
    for (int layer = 0; layer < 8; ++layer) {
        deepText = jsonString(base64Encode(deepText));
    }
    EXPECT_EQ(importedNames(deepText), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(importRefusal(base64Encode(deepText)), invalid(tooDeep));

    // Two different limits give the same message: 65 arrays exceed what the JSON reader takes,
    // while 64 can be read but go far beyond the 16 levels of the walk.
    EXPECT_EQ(importRefusal(std::string(65, '[') + std::string(65, ']')), invalid(tooDeep));
    EXPECT_EQ(importRefusal(std::string(64, '[') + std::string(64, ']')), invalid(tooDeep));
}

// Each piece is read within the JSON limit, but the finished configuration nests deeper
// (a bare outbound gains two levels, a transport's "extra" about five): the service would
// refuse it, so the import does.
TEST(ParseProfiles, refusesAProfileWhoseFinishedConfigurationNestsTooDeeply) {
    // `levels` objects, one inside the other.
    const auto nestedObjects = [](int levels) {
        // The loop opens levels - 1 objects and the innermost is the empty pair of braces: 3 gives
        // {"a":{"a":{}}}. The argument must be at least 1, because levels - 1 is also the repeat
        // count of the closing braces.
        std::string text;
        for (int level = 1; level < levels; ++level) {
            text += R"({"a":)";
        }
        return text + "{}" + std::string(levels - 1, '}');
    };
    // The outbound object, its settings and `levels` more.
    const auto bareOutbound = [&](int levels) {
        // The server part is a valid one, so depth is the only thing left to refuse. It is also
        // shallow, which leaves the "deep" member to set the depth of the whole.
        return R"({"protocol":"vless","settings":{"vnext":[{"address":"a.example","port":443,)"
               R"("users":[{"id":"u"}]}],"deep":)" +
               nestedObjects(levels) + "}}";
    };
    // A link ends at a quote, so the link carries the quotes of its JSON encoded.
    const auto xhttpLink = [&](int levels) {
        std::string extra;
        for (const char c : nestedObjects(levels)) {
            // Only the quotes are encoded; braces and colons may stand in a link as they are.
            extra += c == '"' ? std::string("%22") : std::string(1, c);
        }
        return "vless://u@a.example:443?type=xhttp&extra=" + extra + "#A";
    };
    struct Case {
        std::string label;
        std::string text;
    };
    // Both land on 64 levels. The bare outbound adds four around its 60: the configuration, the
    // outbounds array, the outbound and its settings. The xhttp link adds five around its 59.
    const std::vector<Case> fitting = {
        {"bare outbound", bareOutbound(60)},
        {"xhttp extra", xhttpLink(59)},
    };
    for (const Case& c : fitting) {
        SCOPED_TRACE(c.label);
        const std::vector<Profile> profiles = parseProfiles(c.text, "Source");
        ASSERT_EQ(profiles.size(), 1u);
        // Equality, not just staying within the limit, proves that the first refused case of each
        // kind below is exactly one level too deep.
        EXPECT_EQ(jsonNestingDepth(profiles[0].config), maxJsonDepth);
    }
    // bareOutbound(62) is itself 64 levels deep, so it can still be read, and only the two levels
    // gained by wrapping make it too deep. The last row shows that a good link beside a bad one
    // does not save the import: the whole text is refused.
    const std::vector<Case> tooDeepCases = {
        {"bare outbound one level deeper", bareOutbound(61)},
        {"bare outbound of 64 levels", bareOutbound(62)},
        {"xhttp extra one level deeper", xhttpLink(60)},
        {"xhttp extra of 64 levels", xhttpLink(64)},
        {"either among links", "trojan://pw@b.example#B\n" + xhttpLink(64)},
    };
    for (const Case& c : tooDeepCases) {
        EXPECT_EQ(importRefusal(c.text), invalid(tooDeep)) << c.label;
    }
}

TEST(ParseProfiles, refusesWhatTheClientCannotRun) {
    const std::string html = "<!DOCTYPE html>\n<html><body>Sign in</body></html>";
    const std::string wireGuardConfig =
        "[Interface]\nPrivateKey = abc\n[Peer]\nEndpoint = w.example:51820\n";
    // Several rows fix which finding wins. HTML and an [Interface] section are reported even when
    // a link stands beside them, and a WireGuard endpoint is named before the sing-box form that
    // holds it. A text opening like JSON but cut short is called invalid JSON, not empty. One
    // broken link refuses the whole list, although the links around it are good.
    const std::vector<std::pair<std::string, Refusal>> cases = {
        {"", invalid(nothingFound)},
        {" \r\n\t ", invalid(nothingFound)},
        {bom, invalid(nothingFound)},
        {"hello world", invalid(nothingFound)},
        {"42", invalid(nothingFound)},
        {"[]", invalid(nothingFound)},
        {"{\"a\":1}", invalid(nothingFound)},
        {"\"just text\"", invalid(nothingFound)},
        {html, {webPage, "web_page"}},
        {"<HTML lang=en>vless://u@a.example", {webPage, "web_page"}},
        {"<!doctype \t html>", {webPage, "web_page"}},
        {base64Encode(html), {webPage, "web_page"}},
        {jsonString("<body>\nerror</body>"), {webPage, "web_page"}},
        {wireGuardConfig, invalid(wireGuard)},
        {"  [INTERFACE]  \r\nPrivateKey = abc", invalid(wireGuard)},
        {"vless://u@a.example\n\t[interface]", invalid(wireGuard)},
        {base64Encode(wireGuardConfig), invalid(wireGuard)},
        {"wg://key@w.example:51820", invalid(wireGuard)},
        {R"({"protocol":"WireGuard"})", invalid(wireGuard)},
        {R"([{"type":"awg"}])", invalid(wireGuard)},
        {R"({"endpoints":[]})", invalid(singBox)},
        {R"({"endpoints":[{"type":"tun"},{"type":"wireguard"}],"outbounds":[]})",
         invalid(wireGuard)},
        {R"({"endpoints":[1,{"type":"x"}],)" + vlessConfig("x", "X").substr(1), invalid(singBox)},
        {"{\"outbounds\": [", invalid(badJson)},
        {"[1,2", invalid(badJson)},
        {R"({"outbounds":[]})", invalid("The configuration has no outbound connection.")},
        {"vless://u@a.example#A\nvless://@b.example#B\ntrojan://pw@c.example",
         invalid("The VLESS configuration is missing its identifier.")},
        {"[\"vless://u@a.example\", {\"protocol\":\"freedom\",\"settings\":{}}]",
         invalid("The configuration does not contain a VPN server.")},
    };
    for (const auto& [text, refusal] : cases) {
        EXPECT_EQ(importRefusal(text), refusal) << text;
    }
}

// A link counts as a repeat of a JSON profile when name, port and credential agree. It is dropped
// only if exactly one JSON profile matches.
TEST(ParseProfiles, dropsLinksThatRepeatExactlyOneJsonProfile) {
    const std::string jsonSame = vlessConfig("Same", "X");
    // The host differs from that of the JSON profile, and the decoded name is " SAME ": neither
    // the address, nor letter case, nor blanks around the name keep the two apart.
    const std::string link = "vless://X@other.example:443#%20SAME%20";
    EXPECT_EQ(importedNames("[" + jsonSame + "," + jsonString(link) + "]"),
              std::vector<std::string>{"Same"});

    // Matching two JSON profiles, the link cannot be told apart and stays, after them.
    const std::string jsonTwin = vlessConfig("same", "X", 443, "twin.example");
    // The link is put first in the array on purpose: it must still come out last, behind both JSON
    // profiles.
    const std::vector<Profile> twins =
        parseProfiles("[" + jsonString(link) + "," + jsonSame + "," + jsonTwin + "]", "S");
    ASSERT_EQ(twins.size(), 3u);
    EXPECT_EQ(twins[0].host, "json.example");
    EXPECT_EQ(twins[1].host, "twin.example");
    EXPECT_EQ(twins[2].source, link);

    // Another port, credential or name is another server.
    const std::string others =
        "[" + jsonSame +
        R"(,"vless://X@other.example:8443#Same","vless://Y@other.example:443#Same",)"
        R"("vless://X@other.example:443#Other"])";
    EXPECT_EQ(importedNames(others), (std::vector<std::string>{"Same", "Same", "Same", "Other"}));

    // Without JSON profiles only repeats of an id are dropped, the first one kept.
    const std::vector<Profile> links = parseProfiles(
        "vless://u@a.example#A\nvless://u@a.example#A\nvless://u@a.example:8443#A\n"
        "vless://u@a.example#B",
        "S");
    // The second link repeats the first and goes. Port 8443 or the name B makes a different id, so
    // those two stay, in the order of the text.
    EXPECT_EQ(namesOf(links), (std::vector<std::string>{"A", "A", "B"}));
    EXPECT_EQ(links[0].source, "vless://u@a.example#A");
}

TEST(ParseProfiles, dropsALinkWhoseIdIsThatOfOneJsonProfile) {
    // A bare link and the JSON dump of its own configuration share the id.
    const Profile fromLink = parseProfiles("trojan://pw@t.example#T", "S").front();
    // The fallback name has to be "T": the id depends on the name, and the built configuration
    // does not bring the link's name along.
    const std::vector<Profile> both =
        parseProfiles("[" + fromLink.config + R"(,"trojan://pw@t.example#T"])", "T");
    ASSERT_EQ(both.size(), 1u);
    // An opening brace means that the JSON form survived; the source of the link would start with
    // a t.
    EXPECT_EQ(both[0].source.front(), '{');
}

TEST(ParseJsonPayload, unwrapsUpToFiveLayers) {
    const std::string object = R"({"response":{"user":1}})";
    EXPECT_EQ(parseJsonPayload("base64:" + base64Encode(object)), parseJson(object));
    EXPECT_EQ(parseJsonPayload(jsonString(object)), parseJson(object));
    EXPECT_EQ(parseJsonPayload("  [1,2] "), parseJson("[1,2]"));

    std::string layered = object;
    for (int layer = 0; layer < 5; ++layer) {
        // Layers 0, 2 and 4 are JSON strings and layers 1 and 3 base64, so both kinds of
        // unwrapping are mixed within the five allowed.
        layered = layer % 2 ? base64Encode(layered) : jsonString(layered);
    }
    EXPECT_EQ(parseJsonPayload(layered), parseJson(object));
    // A sixth layer gives no value instead of a refusal: unlike parseProfiles, this function
    // answers what it cannot read with nullopt.
    EXPECT_EQ(parseJsonPayload(jsonString(layered)), std::nullopt);

    // Valid JSON is not enough: a bare number, or a string that holds plain words, is no payload.
    // Objects and arrays are.
    EXPECT_EQ(parseJsonPayload("42"), std::nullopt);
    EXPECT_EQ(parseJsonPayload(jsonString("plain words")), std::nullopt);
    EXPECT_EQ(parseJsonPayload(std::string(65, '[') + std::string(65, ']')), std::nullopt);
    EXPECT_EQ(parseJsonPayload("not json"), std::nullopt);
}

TEST(ContentHelpers, recogniseWebPagesWireGuardAndLinkStarts) {
    // The tag may stand anywhere in the text, but its name must be followed by a blank or the
    // closing bracket. So <htmlx> is no match, and neither is <html at the very end of the text.
    const std::vector<std::pair<std::string, bool>> html = {
        {"<html>", true},
        {"<HEAD\n", true},
        {"x <body class=a>", true},
        {"<!DOCTYPE html>", true},
        {"<!doctype\n\t html ", true},
        {"<html", false},
        {"<htmlx>", false},
        {"<!doctypehtml>", false},
        {"<!doctype xml>", false},
        {"< html>", false},
        {"a<b>c", false},
    };
    for (const auto& [text, expected] : html) {
        EXPECT_EQ(looksLikeHtml(text), expected) << text;
    }
    EXPECT_TRUE(hasWireGuardInterface("a\n \t[InterFace] \r\nb"));
    // The section header must have its line to itself, apart from blanks around it.
    EXPECT_FALSE(hasWireGuardInterface("[Interface]x"));
    EXPECT_FALSE(hasWireGuardInterface("# [Interface]"));

    const std::vector<std::pair<std::string, std::vector<std::size_t>>> starts = {
        {"vless://a", {0}},           {"xxvless://a ss://b", {2, 12}}, {"HySteria2://a", {0}},
        {"http://a socks5://b", {9}}, {"ss://ss://", {0, 5}},          {"://", {}},
        {"1234567890vmess://", {10}},
    };
    for (const auto& [text, expected] : starts) {
        EXPECT_EQ(findLinkStarts(text), expected) << text;
    }
    EXPECT_EQ(stripPrefixIgnoreCase("Base64:abc", "base64:"), "abc");
    // A text shorter than the prefix comes back whole.
    EXPECT_EQ(stripPrefixIgnoreCase("base6", "base64:"), "base6");
}

// Core fields of the first profile, as "key=value" entries named like the vector file.
std::map<std::string, std::string> coreFields(const Profile& profile) {
    const Json config = parseJson(profile.config);
    const Json& outbound = config["outbounds"][0];
    const Json& settings = outbound["settings"];
    // Where the server is described depends on the protocol: the first entry of "vnext" or
    // "servers" if there is such a list, otherwise the settings object itself, as for Hysteria2.
    Json server = settings;
    for (const char* list : {"vnext", "servers"}) {
        if (settings.contains(list)) {
            server = settings[list][0];
        }
    }
    std::map<std::string, std::string> fields;
    // Strings are stored without quotes and other values in their JSON form, so port 443 becomes
    // the text 443, as the table writes it. A null leaves the key out, which the comparison then
    // reports as missing.
    const auto put = [&](const std::string& key, const Json& value) {
        if (!value.is_null()) {
            fields[key] = value.is_string() ? value.get<std::string>() : dumpJson(value);
        }
    };
    put("protocol", outbound["protocol"]);
    put("address", server["address"]);
    put("port", server["port"]);
    put("method", server["method"]);
    put("password", server["password"]);
    if (server.contains("users")) {
        put("id", server["users"][0]["id"]);
        put("user", server["users"][0]["user"]);
        put("pass", server["users"][0]["pass"]);
    }
    const Json& stream = outbound["streamSettings"];
    put("network", stream["network"]);
    put("security", stream["security"]);
    for (const char* tls : {"tlsSettings", "realitySettings"}) {
        if (stream.contains(tls)) {
            put("sni", stream[tls]["serverName"]);
        }
    }
    // A Hysteria2 password lives in the stream settings, not with the server. It is filed under
    // both names because a row may ask for either.
    if (stream.contains("hysteriaSettings")) {
        put("auth", stream["hysteriaSettings"]["auth"]);
        put("password", stream["hysteriaSettings"]["auth"]);
    }
    fields["name"] = profile.name;
    // Second names for the same values, so that a row can use either word. They must be copied
    // after the address and method have been put.
    fields["server"] = fields["address"];
    fields["cipher"] = fields["method"];
    return fields;
}

// The value a vector expects, without its notes: "443 (default)" is 443, "raw(tcp)"
// accepts raw or tcp.
std::set<std::string> acceptedValues(std::string value) {
    // The note goes first; otherwise the bracket test below would split "443 (default)" into "443
    // " and "default".
    value = value.substr(0, value.find(" ("));
    const std::size_t open = value.find('(');
    if (open != std::string::npos && value.back() == ')') {
        // For "raw(tcp)" the bracket is at 3 and the size is 8, so the second part is the 8 - 3 -
        // 2 = 3 characters from position 4: tcp.
        return {value.substr(0, open), value.substr(open + 1, value.size() - open - 2)};
    }
    return {value};
}

// The number is the row's place in the table, counted from 1, and the key into the two maps of
// exceptions below.
struct VectorRow {
    int number;
    std::string test;
    std::string link;
    std::string expected;
};

std::vector<VectorRow> readVectors() {
    std::ifstream file(std::string(ORVANTA_TEST_VECTORS_DIR) + "/links.tsv");
    std::vector<VectorRow> rows;
    std::string line;
    std::getline(file, line);  // column names
    while (std::getline(file, line)) {
        std::vector<std::string> columns;
        std::stringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');) {
            columns.push_back(cell);
        }
        // Lines with fewer than four columns are left out and take no number, so the numbers
        // follow the rows kept, not the lines of the table. The first column is not used.
        if (columns.size() >= 4) {
            rows.push_back({static_cast<int>(rows.size()) + 1, columns[1], columns[2], columns[3]});
        }
    }
    return rows;
}

// Rows the other client refuses but our rules accept, with the reason.
const std::map<int, std::string> acceptedErrorRows = {
    {7,
     "a hop interval that is no number falls back to 30 seconds; bad hop intervals never refuse a "
     "link"},
    {9, "the VLESS identifier is only required to be one non-blank line; the core judges its form"},
    {10,
     "the REALITY public key is only required to be one non-blank line; the core judges its form"},
    {23, "kcp with a header type and a seed is a supported transport"},
    {30,
     "kcp with a header type and a seed (from the VMess path and type) is a supported transport"},
};

// Valid rows on which our rules decide otherwise, with the reason.
const std::map<int, std::string> differingRows = {
    {21, "VMess links are read only in the base64 JSON share form; the plain URL form is refused"},
    {35, "tcp with an HTTP header stays network tcp, and the link's method parameter is not read"},
    {36, "the http transport is written as xhttp, not h2"},
    {39, "Hysteria2 links have no default port: a link without one is refused"},
    {48, "the Shadowsocks cipher is written as given, not lower-cased"},
    {53, "Shadowsocks plugins are refused"},
    {54, "Shadowsocks plugins are refused"},
    {55, "a certificate pin must be 64 hex digits: deadbeef is refused"},
    {56, "a certificate pin must be 64 hex digits: fingerprint is refused"},
    {64, "Shadowsocks plugins are refused"},
    {68, "hysteria2+realm is no scheme of ours: the text holds no link"},
};

TEST(OutsideVectors, everyRowImportsOrRefusesAndValidRowsAgreeOnCoreFields) {
    const std::vector<VectorRow> rows = readVectors();
    // The exceptions are keyed by row number, so a row added or removed would attach them to the
    // wrong links. The fixed count makes that visible, and it also fails when the table cannot be
    // opened, since there are no rows then.
    ASSERT_EQ(rows.size(), 68u);
    // Only these keys are compared; the table may state others, which are skipped.
    const std::set<std::string> coreKeys = {"protocol", "address", "server",   "port", "id",
                                            "password", "auth",    "user",     "pass", "method",
                                            "cipher",   "network", "security", "sni"};
    for (const VectorRow& row : rows) {
        SCOPED_TRACE("row " + std::to_string(row.number) + " " + row.test + ": " + row.link);
        std::vector<Profile> profiles;
        // The assignment happens inside the lambda, so profiles stays empty when the import
        // refuses.
        const Refusal outcome = refusalOf([&] { profiles = parseProfiles(row.link, "Vectors"); });
        const bool accepted = outcome.message == "<accepted>";
        // A refused row must carry a code, whatever the table expects of it.
        EXPECT_FALSE(outcome.code.empty() && !accepted) << outcome;
        if (row.expected.starts_with("expect=error")) {
            // Works in both directions: an error row we accept must be listed, and a listed row
            // that is refused after all fails too, so the list cannot go stale.
            EXPECT_EQ(accepted, acceptedErrorRows.count(row.number) > 0) << outcome;
            continue;
        }
        // Neither the outcome nor the fields of these rows are compared; they only have to get
        // through the checks above.
        if (differingRows.count(row.number)) {
            continue;
        }
        if (!accepted) {
            ADD_FAILURE() << "refused: " << outcome;
            continue;
        }
        const std::map<std::string, std::string> fields = coreFields(profiles.front());
        std::stringstream expectations(row.expected);
        for (std::string pair; std::getline(expectations, pair, ';');) {
            pair = trim(pair);
            // The first equals sign ends the key, so later ones, such as base64 padding, stay in
            // the value.
            const std::size_t equals = pair.find('=');
            const std::string key = pair.substr(0, equals);
            if (equals == std::string::npos || !coreKeys.count(key)) {
                continue;
            }
            const auto ours = fields.find(key);
            if (ours == fields.end()) {
                ADD_FAILURE() << "no " << key;
                continue;
            }
            std::set<std::string> expected = acceptedValues(pair.substr(equals + 1));
            // "same" stands for the server's own address: sni=same accepts an sni equal to the
            // address we read.
            if (expected.count("same")) {
                expected.insert(fields.at("address"));
            }
            EXPECT_TRUE(expected.count(ours->second))
                << key << ": ours " << ours->second << ", row " << pair;
        }
    }
}

}  // namespace
}  // namespace orvanta
