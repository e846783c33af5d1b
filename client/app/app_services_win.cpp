#include "client/app/app_services_win.h"

#include <system_error>
#include <thread>

#include "client/app/service_install_win.h"
#include "client/app/update_client.h"
#include "subscriptions/local_files.h"

namespace orvanta::ui {

namespace {

// The session's data folder, looked up once: a folder that could not be found at start
// reports both files unreadable, and the App tells the user that changes are not saved.
class DataFolderStore : public LocalStore {
public:
    explicit DataFolderStore(const DataFolder& folder) : folder_(folder) {}
    Settings loadSettings(std::string& error) override { return folder_.loadSettings(&error); }
    bool saveSettings(const Settings& settings) override { return folder_.saveSettings(settings); }
    std::vector<Subscription> loadSubscriptions(std::string& error) override {
        return folder_.loadSubscriptions(&error);
    }
    bool saveSubscriptions(const std::vector<Subscription>& subscriptions) override {
        return folder_.saveSubscriptions(subscriptions);
    }

private:
    const DataFolder& folder_;
};

class ElevatedInstaller : public ServiceInstaller {
public:
    explicit ElevatedInstaller(HWND window) : window_(window) {}
    void start() override {
        try {
            std::thread(installServiceThread, window_).detach();
        } catch (const std::system_error&) {
            // No thread, no installation: the user hears so as from a failed one.
            PostMessageW(window_, serviceInstalledMessage,
                         static_cast<WPARAM>(ServiceInstallOutcome::failed), 0);
        }
    }

private:
    HWND window_;
};

}  // namespace

AppServices windowsAppServices(HWND window, std::unique_ptr<UpdateWorker> updates) {
    AppServices services;
    services.service =
        connectionWorker(std::make_unique<ServiceClient>(window, serviceEventMessage));
    services.pinger = latencyWorker(std::make_unique<app::Pinger>(window, pingResultsMessage));
    services.updates = std::move(updates);
    services.store = std::make_unique<DataFolderStore>(sessionDataFolder());
    services.installer = std::make_unique<ElevatedInstaller>(window);
    services.idleSeconds = userIdleSeconds;
    return services;
}

}  // namespace orvanta::ui
