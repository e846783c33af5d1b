// The App over the program's own connection worker and the real service installed in the
// test's prefix, with fakes for the other workers; and what the stand-in core was given.

#pragma once

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "client/app/app.h"
#include "client/app/app_services_win.h"
#include "common/json.h"
#include "profiles/import.h"
#include "tests/client/app/app_fakes.h"
#include "tests/support/posted_records.h"

namespace orvanta::ui::test {

// A vless server on the loopback address that nothing answers at: the stand-in core only
// records it.
inline Profile loopbackProfile(const std::string& id, int port) {
    Profile profile =
        parseProfiles("vless://00000000-0000-0000-0000-000000000000@127.0.0.1:" +
                          std::to_string(port) + "?encryption=none&security=none&type=tcp#Loopback",
                      "test")
            .at(0);
    profile.id = id;
    return profile;
}

// The configuration the stand-in core in `coreFolder` last received; null when none.
inline Json receivedConfig(const std::wstring& coreFolder) {
    std::ifstream file(std::filesystem::path(coreFolder + L"\\stand-in-received.json"),
                       std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    const Json record = parseJson(text.str());
    if (!record.is_object() || !record.contains("config") || !record["config"].is_string())
        return Json();
    return parseJson(record["config"].get<std::string>());
}

// An App whose connection worker is the program's own; the test hands it what the worker
// posts, as the main window does.
class RealWorkersApp {
public:
    RealWorkersApp(FakeHost& host, StoredData stored) : log(std::make_shared<WorkerLog>()) {
        AppServices services =
            windowsAppServices(window.handle(), std::make_unique<FakeUpdates>(log));
        services.pinger = std::make_unique<FakePinger>(log);
        services.store = std::make_unique<FakeStore>(std::move(stored), log);
        services.installer = std::make_unique<FakeInstaller>(log);
        app = std::make_unique<App>(host, std::move(services));
    }

    // Delivers the worker's posts until `done` holds or `bound` has passed; whether it holds.
    template <typename Done>
    bool pumpUntil(Done done, std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            window.pumpFor(std::chrono::milliseconds(50));
            for (; delivered_ < window.records.size(); ++delivered_)
                app->onServiceEvent(window.records[delivered_]);
        }
        return done();
    }

    orvanta::test::PostedRecords<ServiceEvent> window{serviceEventMessage};
    std::shared_ptr<WorkerLog> log;
    std::unique_ptr<App> app;

private:
    size_t delivered_ = 0;
};

}  // namespace orvanta::ui::test
