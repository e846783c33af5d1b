// Home screen benchmark: the whole window's frame (App::draw) with the Home screen of a
// subscription of 100 and of 1000 servers, latencies measured, drawn with Direct2D into an
// offscreen bitmap of 400x680 with warm caches, and the same frames recorded only. Prints
// the median frame times and their 1000 / 100 ratios. Run it with scripts/bench-home
// (Windows build, under Wine with a display).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "client/app/app.h"
#include "client/ui/recording_renderer.h"
#include "client/ui/renderer.h"
#include "client/ui/ui.h"

namespace {

using namespace orvanta;
using namespace orvanta::ui;
using Clock = std::chrono::steady_clock;

// These frames run untimed so that the caches are filled before the first sample counts; one
// measurement therefore draws 5 + 100 = 105 frames.
constexpr int warmUpFrames = 5;
constexpr int timedFrames = 100;

// Stands in for the window. Requests to redraw, to set a timer or to refresh the tray end here, so
// frames are drawn only when medianFrameMs asks for one.
class QuietHost : public Host {
public:
    void redraw() override {}
    void openUrl(const std::string&) override {}
    void placeLinkEdit(bool, const Rect&) override {}
    std::string linkEditText() override { return {}; }
    void setLinkEditText(const std::string&) override {}
    void placeSiteEdit(bool, const Rect&) override {}
    std::string siteEditText() override { return {}; }
    void setSiteEditText(const std::string&) override {}
    std::string clipboardText() override { return {}; }
    void minimize() override {}
    void toggleMaximize() override {}
    bool isMaximized() override { return false; }
    void close() override {}
    void quit() override {}
    void refreshTray() override {}
    void setRefreshTimer(int64_t) override {}
    void setAutostart(bool) override {}
    bool isShown() override { return true; }
    void notify(const std::string&, const std::string&) override {}
};

// Sends no events back, so no traffic sample or change of state can alter the screen between two
// frames.
class IdleConnection : public ConnectionWorker {
public:
    void queryStatus() override {}
    void connect(std::string, std::vector<std::string>) override {}
    void connectAfter(std::string, std::vector<std::string>, int) override {}
    void disconnect() override {}
    void shutdown() override {}
};

// Measures nothing; benchApp writes the latencies into the app itself.
class IdlePinger : public LatencyWorker {
public:
    void start(const std::vector<Profile>&) override {}
};

class IdleUpdates : public UpdateWorker {
public:
    void setSkippedBuild(int64_t) override {}
    void setBusy(bool) override {}
    int64_t checkNow() override { return 0; }
    void setAutoInstallPending(bool) override {}
    int64_t install(int64_t, bool) override { return 0; }
    void setAutoUpdate(bool) override {}
    void cancel() override {}
};

// A store holding one subscription of `servers` servers with real-looking names.
class BenchStore : public LocalStore {
public:
    explicit BenchStore(int servers) : servers_(servers) {}
    Settings loadSettings(std::string&) override {
        Settings settings;
        // Must equal the id given to the subscription in loadSubscriptions, so that the selection
        // finds it by id.
        settings.subscriptionId = "bench";
        return settings;
    }
    bool saveSettings(const Settings&) override { return true; }
    std::vector<Subscription> loadSubscriptions(std::string&) override {
        // Six flags taken in turn by i % 6, so server 7 gets the second one. The names differ by
        // their number as well, which keeps each label's text distinct.
        static const char* const flags[] = {"🇩🇪", "🇳🇱", "🇫🇮", "🇺🇸", "🇯🇵", "🇫🇷"};
        Subscription sub;
        sub.id = "bench";
        sub.name = "Bench provider";
        sub.url = "https://example.com/bench";
        for (int i = 0; i < servers_; ++i) {
            Profile profile;
            // benchApp builds the same "server-N" keys for its latencies; if either side changes
            // alone, the rows lose their measured values.
            profile.id = "server-" + std::to_string(i);
            profile.name = std::string(flags[i % 6]) + " Server number " + std::to_string(i);
            // A configuration of a realistic size: the label scans all of it.
            profile.config = R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{)"
                             R"("address":"host)" +
                             std::to_string(i) + R"(.example.com","port":443}]},"tag":"proxy",)" +
                             R"("streamSettings":{"network":"tcp","security":"tls"}},)" +
                             R"({"protocol":"freedom","tag":"direct"}]})";
            sub.profiles.push_back(profile);
        }
        return {sub};
    }
    bool saveSubscriptions(const std::vector<Subscription>&) override { return true; }

private:
    int servers_;
};

class NoInstaller : public ServiceInstaller {
public:
    void start() override {}
};

// Builds an app that is ready to draw. The App constructor reads the store, so the list is loaded
// as soon as make_unique returns. App::start is not called: it would begin a latency round and
// leave the app in its pinging state, since IdlePinger never reports results. The host is held by
// pointer and must outlive the app.
std::unique_ptr<App> benchApp(Host& host, int servers) {
    AppServices services;
    services.service = std::make_unique<IdleConnection>();
    services.pinger = std::make_unique<IdlePinger>();
    services.updates = std::make_unique<IdleUpdates>();
    services.store = std::make_unique<BenchStore>(servers);
    services.installer = std::make_unique<NoInstaller>();
    auto app = std::make_unique<App>(host, std::move(services));
    // Spreads the latencies over 20 to 219 ms: server 0 gets 20, server 1 gets 57, and server 6
    // gets 20 + 222 % 200 = 42.
    for (int i = 0; i < servers; ++i)
        app->latencies["server-" + std::to_string(i)] = 20 + (i * 37) % 200;
    return app;
}

// Times whole frames on either renderer and returns the median in milliseconds, or -1 as soon as a
// frame cannot begin. A caller must check for the negative value before using the result in a
// ratio.
double medianFrameMs(Renderer& renderer, App& app) {
    Ui ui(renderer);
    ui.width = 400;
    ui.height = 680;
    std::vector<double> samples;
    for (int i = 0; i < warmUpFrames + timedFrames; ++i) {
        // The clock covers beginFrame to endFrame, so work that a back end puts off until the end
        // of the frame is counted too.
        const auto start = Clock::now();
        if (!renderer.beginFrame(nullptr, 96))
            return -1;
        // Every frame gets the same arguments, so the samples differ by the machine's load and not
        // by what is asked for.
        app.draw(ui, 2.0);
        renderer.endFrame();
        if (i >= warmUpFrames)
            samples.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(samples.begin(), samples.end());
    // With 100 samples this is index 50, the upper of the two middle values; a few slow outliers
    // do not move it much.
    return samples[samples.size() / 2];
}

}  // namespace

int wmain() {
    QuietHost host;
    double direct2D[2] = {};
    double recorded[2] = {};
    const int sizes[2] = {100, 1000};
    for (int k = 0; k < 2; ++k) {
        // The app and the renderer are both new for each size, so the larger list gains nothing
        // from resources cached for the smaller one.
        const auto app = benchApp(host, sizes[k]);
        Renderer renderer(makeDirect2DBackend());
        renderer.resize(400, 680);
        if (!renderer.init()) {
            std::puts("no Direct2D (is there a display?)");
            return 1;
        }
        direct2D[k] = medianFrameMs(renderer, *app);
        RecordingRenderer recording;
        recorded[k] = medianFrameMs(recording, *app);
        if (direct2D[k] < 0) {
            std::puts("no Direct2D target (is there a display?)");
            return 1;
        }
        std::printf("%4d servers: Direct2D frame %8.3f ms, recorded frame %8.3f ms\n", sizes[k],
                    direct2D[k], recorded[k]);
    }
    // Index 1 holds the 1000 servers and index 0 the 100: frames of 3 ms and 1.5 ms print 2.00x. A
    // figure near 1 means the cost hardly depends on the list's length.
    std::printf("1000 / 100: Direct2D %.2fx, recorded %.2fx\n", direct2D[1] / direct2D[0],
                recorded[1] / recorded[0]);
    return 0;
}
