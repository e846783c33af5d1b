/*
 * Checks completeConfig, which takes the client's configuration as text and returns the one the
 * core is given. Inputs are paired with the exact output text, so the order of the members is
 * tested along with their values. The constants hold the sections the service writes, and each
 * expected text joins them with what must remain of the client's own. The other tests pass the
 * result for an empty object to checkConfigSafety and pin down which error each kind of unusable
 * input raises.
 */
#include "service/core_config.h"

#include "common/config_rules.h"
#include "common/parse_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanta::service {
namespace {

// The fixed pieces the completion writes, spelled out once.
const std::string tunInbound =
    R"({"tag":"orvanta-tun","protocol":"tun","settings":{"name":"Orvanta VPN","mtu":1500,)"
    R"("gateway":["172.19.0.1/30","fdfe:dcba:9876::1/126"],"dns":["172.19.0.2"],)"
    R"("autoSystemRoutingTable":["0.0.0.0/0","::/0"],"autoOutboundsInterface":"auto",)"
    R"("autoSystemWfpBlockLeak":["dns","misconfigtun"],"userLevel":8},)"
    R"("sniffing":{"enabled":true,"destOverride":["http","tls","quic"]}})";
const std::string inbounds = R"("inbounds":[)" + tunInbound + "]";
// Sends DNS queries that arrive through the tunnel to dnsOutbound. It comes first in each expected
// rule list, ahead of direct sites and the client's rules, because the core takes the first rule
// that matches.
const std::string dnsRule =
    R"({"type":"field","inboundTag":["orvanta-tun"],"port":53,"outboundTag":"orvanta-dns-out"})";
const std::string dnsOutbound = R"({"tag":"orvanta-dns-out","protocol":"dns","settings":{}})";
// Expected when the client's servers are missing, an empty array or a text; a filled array stays.
const std::string defaultDns = R"("dns":{"servers":["1.1.1.1","8.8.8.8"]})";
// The port has to equal the one the table's loop passes in its options.
const std::string metrics = R"("metrics":{"tag":"orvanta-metrics","listen":"127.0.0.1:20811"})";
const std::string system = R"("system":{"statsInboundUplink":true,"statsInboundDownlink":true})";
const std::string log = R"("log":{"loglevel":"warning","access":"none"})";
// The order in which these four sections are added when the client's configuration has none of
// them.
const std::string tail = R"("stats":{},)" + metrics + R"(,"policy":{)" + system + "}," + log;

// The name says what the row shows and is printed when the row fails. The sites go into the
// options, not into the input text.
struct Completion {
    const char* name;
    std::string input;
    std::vector<std::string> directSites;
    std::string expected;
};

// A section the client already has is completed in its place, and missing ones follow in the order
// inbounds, routing, dns, outbounds and then the tail. Metrics are the exception: the client's are
// dropped and the service's are added anew.
TEST(CompleteConfig, writesTheServiceSectionsAroundTheClientConfiguration) {
    // An inboundTag text is split at commas, trimmed and freed of empty parts, so " socks-in ,
    // other ," becomes ["socks-in","other"]. If one of the tags belonged to a socks or tun
    // inbound, orvanta-tun is added, because that inbound is replaced and the rule would no longer
    // match. A vless tag gets no addition, and a tag that is a number stays as it is. Names that
    // differ only in case are merged: "InboundTag":"x" followed by "inboundtag":"s" counts as "s".
    const std::vector<Completion> cases = {
        {"an empty object gets every section in order",
         "{}",
         {},
         "{" + inbounds + R"(,"routing":{"rules":[)" + dnsRule + "]}," + defaultDns +
             R"(,"outbounds":[)" + dnsOutbound + "]," + tail + "}"},
        {"rules of a socks inbound (any case) move to the TUN inbound",
         R"({"inbounds":[{"tag":"socks-in","protocol":"SOCKS","port":1080}],)"
         R"("routing":{"rules":[{"inboundTag":" socks-in , other ,","outboundTag":"proxy"}]},"outbounds":[]})",
         {},
         "{" + inbounds + R"(,"routing":{"rules":[)" + dnsRule +
             R"(,{"inboundTag":["socks-in","other","orvanta-tun"],"outboundTag":"proxy"}]},)"
             R"("outbounds":[)" +
             dnsOutbound + "]," + defaultDns + "," + tail + "}"},
        {"rules of other inbounds are split but not retargeted",
         R"({"inbounds":[{"tag":"socks-in","protocol":"vless"}],)"
         R"("routing":{"rules":[{"inboundTag":" socks-in , other ,"},{"inboundTag":","},"text",{"ip":[]}]}})",
         {},
         "{" + inbounds + R"(,"routing":{"rules":[)" + dnsRule +
             R"(,{"inboundTag":["socks-in","other"]},{"inboundTag":[]},"text",{"ip":[]}]},)" +
             defaultDns + R"(,"outbounds":[)" + dnsOutbound + "]," + tail + "}"},
        {"a tun inbound is collected and an array tag gets the service tag once more",
         R"({"inbounds":[{"tag":"t","protocol":"tun"},{"protocol":"http"}],"routing":{"rules":)"
         R"([{"inboundTag":["orvanta-tun","t",5]},{"inboundTag":7}]}})",
         {},
         "{" + inbounds + R"(,"routing":{"rules":[)" + dnsRule +
             R"(,{"inboundTag":["orvanta-tun","t",5,"orvanta-tun"]},{"inboundTag":7}]},)" +
             defaultDns + R"(,"outbounds":[)" + dnsOutbound + "]," + tail + "}"},
        {"servers given as a text are replaced",
         R"({"dns":{"servers":"8.8.4.4"}})",
         {},
         "{" + defaultDns + "," + inbounds + R"(,"routing":{"rules":[)" + dnsRule +
             R"(]},"outbounds":[)" + dnsOutbound + "]," + tail + "}"},
        {"a routing that is no object and empty servers are replaced",
         R"({"routing":"none","dns":{"servers":[],"tag":"d"},"outbounds":null})",
         {},
         R"({"routing":{"rules":[)" + dnsRule +
             R"(]},"dns":{"servers":["1.1.1.1","8.8.8.8"],"tag":"d"},"outbounds":[)" + dnsOutbound +
             "]," + inbounds + "," + tail + "}"},
        {"own servers stay; metrics move to the end, stats and log keep their place, api goes",
         R"({"log":{"loglevel":"debug","access":"a.log"},"metrics":{"tag":"m"},"stats":{"x":1},)"
         R"("api":{"tag":"api"},"dns":{"servers":["9.9.9.9"]},"policy":{"levels":{"0":{}},"system":{"a":1}}})",
         {},
         "{" + log +
             R"(,"stats":{},"dns":{"servers":["9.9.9.9"]},)"
             R"("policy":{"levels":{"0":{}},"system":{"a":1,"statsInboundUplink":true,"statsInboundDownlink":true}},)" +
             inbounds + R"(,"routing":{"rules":[)" + dnsRule + R"(]},"outbounds":[)" + dnsOutbound +
             "]," + metrics + "}"},
        {"a policy that is a string becomes an object",
         R"({"policy":"strict"})",
         {},
         R"({"policy":{)" + system + "}," + inbounds + R"(,"routing":{"rules":[)" + dnsRule +
             "]}," + defaultDns + R"(,"outbounds":[)" + dnsOutbound + R"(],"stats":{},)" + metrics +
             "," + log + "}"},
        {"direct sites come after the DNS rule and before the client's rules",
         R"({"outbounds":[{"tag":"proxy","protocol":"vless"}],"routing":{"rules":[{"outboundTag":"proxy"}]}})",
         {"example.com"},
         R"({"outbounds":[{"tag":"proxy","protocol":"vless"},)"
         R"({"tag":"orvanta-direct","protocol":"freedom","settings":{}},)" +
             dnsOutbound + R"(],"routing":{"rules":[)" + dnsRule +
             R"(,{"type":"field","domain":["domain:example.com"],"outboundTag":"orvanta-direct"},)"
             R"({"outboundTag":"proxy"}]},)" +
             inbounds + "," + defaultDns + "," + tail + "}"},
        {"member names the core reads ignoring case are merged, last value first place",
         R"({"Inbounds":[{"Tag":"s","PROTOCOL":"socks"}],"API":{"tag":"a"},"Log":{"access":"a.log"},)"
         R"("ROUTING":{"Rules":[{"InboundTag":"x","inboundtag":"s"}]},"Metrics":{},"api":1,)"
         R"("DNS":{"Servers":[]},"Outbounds":[],"LOG":{"access":"b.log"},"Stats":{"x":1}})",
         {},
         "{" + inbounds + "," + log + R"(,"routing":{"rules":[)" + dnsRule +
             R"(,{"inboundTag":["s","orvanta-tun"]}]},)" + defaultDns + R"(,"outbounds":[)" +
             dnsOutbound + R"(],"stats":{},)" + metrics + R"(,"policy":{)" + system + "}}"},
    };
    for (const Completion& completion : cases) {
        CoreConfigOptions options{20811, completion.directSites};
        EXPECT_EQ(completeConfig(completion.input, options), completion.expected)
            << completion.name;
    }
}

// An empty result means no objection. The sections the service adds must not trip the check that
// is applied to a client's configuration.
TEST(CompleteConfig, completedEmptyConfigurationPassesTheSafetyCheck) {
    std::string completed = completeConfig("{}", CoreConfigOptions{20811, {}});
    EXPECT_EQ(checkConfigSafety(parseJson(completed)), "");
}

// Covers valid JSON of another type, broken JSON and an empty text; all give the same code and
// message.
TEST(CompleteConfig, refusesTextThatIsNotAnObject) {
    for (const char* text : {"[]", "42", "not json", "", "{\"a\":"}) {
        try {
            completeConfig(text, CoreConfigOptions{20811, {}});
            // Reached only when nothing was thrown. An exception of another type is not caught
            // here and fails the test as well.
            ADD_FAILURE() << "accepted " << text;
        } catch (const ProfileParseError& error) {
            EXPECT_EQ(error.code, "invalid_config") << text;
            EXPECT_STREQ(error.what(), "The saved configuration is damaged.") << text;
        }
    }
}

// Direct sites need an outbound of the client's to go with. The table shows them accepted beside a
// proxy outbound, while an empty list is refused.
TEST(CompleteConfig, passesOnTheDirectSitesRefusalAndTheLibraryTypeError) {
    try {
        completeConfig(R"({"outbounds":[]})", CoreConfigOptions{20811, {"example.com"}});
        ADD_FAILURE() << "took direct sites without outbounds";
    } catch (const ProfileParseError& error) {
        EXPECT_EQ(error.code, "direct_sites_unsupported");
    }
    // Outbounds that are null are replaced, but an object is neither that nor a list. The JSON
    // library's own exception then comes through without being turned into a ProfileParseError, so
    // callers have to expect both types.
    EXPECT_THROW(completeConfig(R"({"outbounds":{"tag":"proxy"}})", CoreConfigOptions{20811, {}}),
                 Json::type_error);
}

}  // namespace
}  // namespace orvanta::service
