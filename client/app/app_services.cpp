/*
 * Adapts the concrete service client and pinger to the abstract worker interfaces by plain
 * forwarding. The adapter classes are private to this file, so callers get them only through the
 * two factories at the end.
 */
#include "client/app/app_services.h"

#include <utility>

namespace orvanta::ui {

namespace {

class ServiceClientWorker : public ConnectionWorker {
public:
    explicit ServiceClientWorker(std::unique_ptr<ServiceClient> client)
        : client_(std::move(client)) {}
    void queryStatus() override { client_->queryStatus(); }
    // Both arguments are taken by value and moved on, so forwarding adds no copy of them.
    void connect(std::string config, std::vector<std::string> directSites) override {
        client_->connect(std::move(config), std::move(directSites));
    }
    void connectAfter(std::string config, std::vector<std::string> directSites,
                      int delayMs) override {
        client_->connectAfter(std::move(config), std::move(directSites), delayMs);
    }
    void disconnect() override { client_->disconnect(); }
    void shutdown() override { client_->shutdown(); }

private:
    // Must not be null: every method dereferences it unchecked. The client is destroyed with the
    // adapter.
    std::unique_ptr<ServiceClient> client_;
};

class PingerWorker : public LatencyWorker {
public:
    explicit PingerWorker(std::unique_ptr<app::Pinger> pinger) : pinger_(std::move(pinger)) {}
    void start(const std::vector<Profile>& profiles) override { pinger_->start(profiles); }

private:
    std::unique_ptr<app::Pinger> pinger_;
};

}  // namespace

// Deleting through the returned base pointer still destroys the client, because the interface's
// destructor is virtual.
std::unique_ptr<ConnectionWorker> connectionWorker(std::unique_ptr<ServiceClient> client) {
    return std::make_unique<ServiceClientWorker>(std::move(client));
}

std::unique_ptr<LatencyWorker> latencyWorker(std::unique_ptr<app::Pinger> pinger) {
    return std::make_unique<PingerWorker>(std::move(pinger));
}

}  // namespace orvanta::ui
