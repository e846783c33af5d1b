// Time and peak memory of one import of a large subscription body:
//   (a) base64 body of 4096 VLESS/REALITY and Trojan/ws links,
//   (b) plain list of 4096 mixed links (every scheme),
//   (c) JSON array of 1000 Xray configurations.
// Reports the time per import, the throughput (bytes/s of input) and the peak heap in
// use during one import, also as a multiple of the input size (peak_x_input).
//
// Absolute times swing with the machine's load, so each import is also reported against
// a baseline measured in the same run: writing the same output, the profiles'
// configurations dumped from values already built (baseline_ms), with the import's time
// as a multiple of it (x_baseline; the fastest of ten alternating runs of each). That
// figure holds across machines.
//
// Each body's label is the SHA-256 of every field of every profile it imports, so a
// change meant to make the import faster can show that it gives the same profiles.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "common/crypto.h"
#include "common/json.h"
#include "profiles/import.h"
#include "tests/support/base64.h"

namespace {

// Heap accounting through the global allocation functions, switched on only for the
// one import whose peak is measured, so that it costs the timed runs nothing.
std::atomic<bool> counting{false};
std::atomic<long long> heapInUse{0};
std::atomic<long long> heapPeak{0};

void* allocate(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    if (counting.load(std::memory_order_relaxed)) {
        const long long now = heapInUse += static_cast<long long>(malloc_usable_size(block));
        long long peak = heapPeak.load();
        while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
        }
    }
    return block;
}

void release(void* block) noexcept {
    if (block != nullptr) {
        if (counting.load(std::memory_order_relaxed)) {
            heapInUse -= static_cast<long long>(malloc_usable_size(block));
        }
        std::free(block);
    }
}

}  // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void operator delete(void* block) noexcept {
    release(block);
}
void operator delete[](void* block) noexcept {
    release(block);
}
void operator delete(void* block, std::size_t) noexcept {
    release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    release(block);
}

namespace {

using orvanta::test::base64Encode;

std::string uuid(int i) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-abcd-4abc-8abc-%012x", i * 2654435761u, i);
    return text;
}

std::string realityLink(int i) {
    return "vless://" + uuid(i) + "@r" + std::to_string(i) +
           ".example.com:443?encryption=none&flow=xtls-rprx-vision&security=reality&sni=www."
           "microsoft.com"
           "&fp=chrome&pbk=ppQ9FwLrLIa0AOrp1WvcyiaQ37vg2WSy_CD4bIdiTUw&sid=6ba85179e30d4fc2&type="
           "tcp"
           "#%F0%9F%87%A9%F0%9F%87%AA%20Germany%20" +
           std::to_string(i);
}

std::string trojanWsLink(int i) {
    return "trojan://p" + std::to_string(i) + "secret@t" + std::to_string(i) +
           ".example.net:443?type=ws&host=cdn.example.net&path=%2Fws%3Fed%3D2048&security=tls"
           "&sni=cdn.example.net#Netherlands%20" +
           std::to_string(i);
}

std::string mixedLink(int i) {
    const std::string n = std::to_string(i);
    switch (i % 6) {
        case 0:
            return realityLink(i);
        case 1:
            return trojanWsLink(i);
        case 2:
            return "vmess://" +
                   base64Encode(
                       R"({"v":"2","ps":"VMess )" + n + R"(","add":"v)" + n +
                       R"(.example.org","port":"8443","id":")" + uuid(i) +
                       R"(","aid":"0","scy":"auto","net":"grpc","type":"multi","path":"svc","tls":"tls","sni":"v.example.org"})");
        case 3:
            return "ss://" + base64Encode("2022-blake3-aes-128-gcm:c2VjcmV0c2VjcmV0c2VjcmV0" + n) +
                   "@s" + n + ".example.org:8388#Shadowsocks%20" + n;
        case 4:
            return "hy2://secret" + n + "@h" + n +
                   ".example.org:443,20000-30000/"
                   "?sni=h.example.org&obfs=salamander&obfs-password=mask&up=100&down=200#Hy2%20" +
                   n;
        default:
            return "socks://" + base64Encode("user" + n + ":pass") + "@k" + n +
                   ".example.org:1080#Socks%20" + n;
    }
}

std::string xrayConfig(int i) {
    const std::string n = std::to_string(i);
    return R"({"remarks":"Config )" + n +
           R"(","log":{"loglevel":"warning"},"outbounds":[{"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"j)" +
           n + R"(.example.com","port":443,"users":[{"id":")" + uuid(i) +
           R"(","encryption":"none","flow":"xtls-rprx-vision"}]}]},"streamSettings":{"network":"tcp","security":"reality","realitySettings":{"serverName":"www.microsoft.com","fingerprint":"chrome","publicKey":"ppQ9FwLrLIa0AOrp1WvcyiaQ37vg2WSy_CD4bIdiTUw","shortId":"6ba85179"}}},{"tag":"direct","protocol":"freedom"},{"tag":"block","protocol":"blackhole"}],"routing":{"domainStrategy":"AsIs","rules":[{"type":"field","ip":["geoip:private"],"outboundTag":"direct"}]}})";
}

std::string subscriptionBody() {
    std::string list;
    for (int i = 0; i < 4096; ++i) {
        list += (i % 2 ? trojanWsLink(i) : realityLink(i)) + "\n";
    }
    return base64Encode(list);
}

std::string mixedList() {
    std::string list;
    for (int i = 0; i < 4096; ++i) {
        list += mixedLink(i) + "\r\n";
    }
    return list;
}

std::string configArray() {
    std::string array = "[";
    for (int i = 0; i < 1000; ++i) {
        array += (i ? "," : "") + xrayConfig(i);
    }
    return array + "]";
}

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The import's time as a multiple of the time to write its output once (every profile's
// configuration dumped from its value, built beforehand). The two alternate, so that both
// see the same load, and the fastest of each counts: under load the fastest run is the
// steadiest figure.
struct Ratio {
    double baselineMs = 0;
    double times = 0;
};

Ratio importAgainstBaseline(const std::string& text) {
    constexpr int rounds = 10;
    std::vector<orvanta::Json> configs;
    for (const orvanta::Profile& profile : orvanta::parseProfiles(text, "Bench")) {
        configs.push_back(orvanta::parseJson(profile.config));
    }
    double fastestImportMs = 0;
    double fastestBaselineMs = 0;
    const auto keepFastest = [](double& fastest, double ms) {
        fastest = fastest == 0 ? ms : std::min(fastest, ms);
    };
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(orvanta::parseProfiles(text, "Bench"));
        keepFastest(fastestImportMs, millisecondsSince(start));
        start = Clock::now();
        for (const orvanta::Json& config : configs) {
            benchmark::DoNotOptimize(orvanta::dumpJson(config));
        }
        keepFastest(fastestBaselineMs, millisecondsSince(start));
    }
    return {fastestBaselineMs, fastestImportMs / fastestBaselineMs};
}

// Every field of every profile, each ended by a NUL byte so that no two lists run
// together into the same text.
std::string profilesDigest(const std::vector<orvanta::Profile>& profiles) {
    std::string fields;
    for (const orvanta::Profile& profile : profiles) {
        for (const std::string* field : {&profile.id, &profile.name, &profile.source,
                                         &profile.config, &profile.countryCode, &profile.host}) {
            fields += *field;
            fields += '\0';
        }
        fields += std::to_string(profile.port);
        fields += '\0';
    }
    return orvanta::sha256Hex(fields);
}

void runImport(benchmark::State& state, const std::string& text, std::size_t expectedProfiles) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvanta::parseProfiles(text, "Bench"));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    const Ratio ratio = importAgainstBaseline(text);
    state.counters["baseline_ms"] = ratio.baselineMs;
    state.counters["x_baseline"] = ratio.times;

    heapInUse = 0;
    heapPeak = 0;
    counting = true;
    const std::size_t profiles = orvanta::parseProfiles(text, "Bench").size();
    counting = false;
    state.SetLabel("digest " + profilesDigest(orvanta::parseProfiles(text, "Bench")));
    const double peak = static_cast<double>(heapPeak.load());
    if (profiles != expectedProfiles) {
        state.SkipWithError("unexpected profile count");
    }
    state.counters["input_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["peak_x_input"] = peak / static_cast<double>(text.size());
    state.counters["profiles"] = static_cast<double>(profiles);
}

void base64Subscription(benchmark::State& state) {
    static const std::string text = subscriptionBody();
    runImport(state, text, 4096);
}

void plainMixedList(benchmark::State& state) {
    static const std::string text = mixedList();
    runImport(state, text, 4096);
}

void jsonConfigurations(benchmark::State& state) {
    static const std::string text = configArray();
    runImport(state, text, 1000);
}

BENCHMARK(base64Subscription)->Unit(benchmark::kMillisecond);
BENCHMARK(plainMixedList)->Unit(benchmark::kMillisecond);
BENCHMARK(jsonConfigurations)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
