/*
 * Holds the client's state outside drawing and turns user actions, worker events and stored data
 * into changes of it. The constructor loads the settings and subscriptions, and start, called once
 * the window has set the locale, shows queued notices and begins the background work. User actions
 * set the state and call the service, whose answers come back through onServiceEvent; handlers
 * then ask the host to redraw instead of drawing. Screen, dialog and connection are the shared
 * state that most handlers test first. Problems with stored data go through a queue of notices, so
 * that they neither replace another dialog nor get lost behind one.
 */
#include "client/app/app.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <string_view>
#include <utility>

#include "profiles/server_label.h"
#include "subscriptions/client_settings.h"

namespace orvanta::ui {

namespace {

constexpr int virtualKeyEscape = 0x1B;

// Wheel steps in DIPs per notch: the screen's column, and the release notes of the
// update offer, whose box is smaller.
constexpr float wheelStep = 52;
// Used by onWheel only while the update offer is open.
constexpr float notesWheelStep = 32;

// The scrollbar stays visible this long after the last wheel turn.
constexpr double scrollbarShowSeconds = 1;

// Timer intervals while something moves, and while connected (the elapsed time ticks).
constexpr int animationFrameMs = 16;
// Two ticks a second, so a shown second is at most about half a second late.
constexpr int connectedTickMs = 500;

// These are the screens from which Escape leads back to Settings and not to Home.
bool isSubscreenOfSettings(App::Screen screen) {
    return screen == App::Screen::Language || screen == App::Screen::Subscriptions ||
           screen == App::Screen::DirectSites;
}

}  // namespace

App::App(Host& windowHost, AppServices services)
    : host(&windowHost),
      service(std::move(services.service)),
      pinger(std::move(services.pinger)),
      updates(std::move(services.updates)),
      store_(std::move(services.store)),
      installer_(std::move(services.installer)),
      unixNow_(std::move(services.unixNow)),
      idleSeconds_(std::move(services.idleSeconds)) {
    // The settings come first because the language and the skipped build depend on them. Each load
    // has its own error text, so one failure does not hide the other.
    std::string settingsError;
    settings = store_->loadSettings(settingsError);
    updates->setSkippedBuild(settings.skippedBuild);
    std::string listError;
    subscriptions = store_->loadSubscriptions(listError);
    // The system locale may not be known yet; setSystemLocale works the language out again when it
    // arrives.
    applyLanguage();
    // Settings that could not be read refuse every save of the session.
    if (!settingsError.empty())
        raiseNotice("changes_not_saved");
    if (!listError.empty())
        raiseNotice(listError);
}

// Destroying a std::thread that is still joinable ends the process, so closing the app waits for a
// running import to finish.
App::~App() {
    if (importThread.joinable())
        importThread.join();
}

// Uses the injected clock when there is one, which lets a caller fix the time that
// connectBlockReason sees; otherwise the system clock, in whole seconds.
int64_t App::unixNow() const {
    if (unixNow_)
        return unixNow_();
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void App::start(bool connectNow, bool updated) {
    // Stored data that could not be read is kept on disk; the user learns why, in the
    // language of the system locale, which the window has set by now.
    started_ = true;
    // Needs started_ to be true, or it returns without showing anything. Should connect below open
    // a dialog over the notice, the next presentNotice puts the notice back in the queue.
    presentNotice();
    if (updated)
        updatedNoticeCountdown = 5;
    scheduleRefresh();
    service->queryStatus();
    // With no subscription the start ends here, so connectOnLaunch does not open the payment
    // dialog at every launch.
    if (selectedSubscription(subscriptions, settings) == nullptr)
        return;
    startLatencyRound();
    if (connectNow || settings.connectOnLaunch)
        connect();
}

void App::applyLanguage() {
    // A language chosen in the settings wins; an empty setting follows the system locale.
    language = settings.language.empty() ? languageFromLocale(systemLocale)
                                         : languageFromCode(settings.language);
}

void App::setSystemLocale(const std::string& locale) {
    systemLocale = locale;
    applyLanguage();
}

bool App::isDark() const {
    switch (settings.theme) {
        case ThemeSetting::light:
            return false;
        case ThemeSetting::dark:
            return true;
        default:
            return systemDark;
    }
}

bool App::isRightToLeft() const {
    return language == Language::fa || language == Language::ar;
}

float& App::scrollOffset() {
    return scrollOffsets[screen];
}

void App::setScreen(Screen next) {
    // Must run before screen is overwritten. Going from Subscriptions to Add returns to
    // Subscriptions, from Settings to Add returns to Home, and opening Add again from Add keeps
    // the earlier target.
    if (next == Screen::Add && screen != Screen::Add)
        addReturnScreen = screen == Screen::Subscriptions ? Screen::Subscriptions : Screen::Home;
    if (next != screen)
        checkDone = false;
    screen = next;
    closeMenu();
    scrollOffsets[next] = 0;
    if (next == Screen::Add)
        host->setLinkEditText("");
    host->redraw();
}

// Turns an error code into the dialog to show. foreign_link has a dialog of its own and leaves
// errorText alone; the other codes fill errorText, with the details after a blank line. The source
// is stored for the dialog's Retry.
void App::showError(const std::string& code, int source, const std::string& details) {
    errorSource = source;
    if (code == "foreign_link") {
        dialog = Dialog::ForeignLink;
        host->redraw();
        return;
    }
    dialog = Dialog::Error;
    if (code == "in_use") {
        errorText = tr(language, "VPN уже включён другим пользователем этого компьютера.",
                       "Another user of this computer has the VPN turned on.");
    } else if (code == "core_missing" || code == "service_broken" || code == "service_impostor") {
        // The translations hold the host, so the whole text is looked up.
        const std::string site(client_settings::websiteHost);
        errorText =
            tr(language,
               "Служба Orvanta VPN не отвечает. Переустановите приложение с сайта " + site + ".",
               "The Orvanta VPN service is not responding. Reinstall the app from " + site + ".");
    } else {
        // The member of the same name hides the function.
        errorText = orvanta::errorText(language, code);
    }
    if (!details.empty())
        errorText += "\n\n" + details;
    host->redraw();
}

// The notice test has to come before the dialog is reset, because noticeOnScreen requires
// Dialog::Error. In the reverse order a dismissed notice would look displaced, and presentNotice
// would show it again.
void App::closeDialog() {
    if (noticeOnScreen())
        shownNotice_.clear();
    dialog = Dialog::None;
}

// Only queues the code; presentNotice shows it once the app has started and no dialog is open.
void App::raiseNotice(const std::string& code) {
    // Once a session: every later save would be refused again for the same reason.
    if (!raisedNotices_.insert(code).second)
        return;
    pendingNotices_.push_back(code);
    host->redraw();
}

// Dialog::Error is shared with ordinary errors, so the text is compared as well: a connection
// error that replaced the notice makes this false.
bool App::noticeOnScreen() const {
    return !shownNotice_.empty() && dialog == Dialog::Error && errorText == shownNoticeText_;
}

void App::presentNotice() {
    // A notice whose dialog was replaced before the user closed it goes back to the front. With A
    // displaced and B waiting, the queue becomes A, B. The exchange also empties shownNotice_, so
    // A is not queued twice.
    if (!shownNotice_.empty() && !noticeOnScreen())
        pendingNotices_.insert(pendingNotices_.begin(), std::exchange(shownNotice_, {}));
    if (!started_ || dialog != Dialog::None || pendingNotices_.empty())
        return;
    // Copied before the erase, which would leave a reference to the front element dangling.
    shownNotice_ = pendingNotices_.front();
    pendingNotices_.erase(pendingNotices_.begin());
    showError(shownNotice_, errorSourceGeneral, "");
    // Read after showError, which has just built the text in the current language.
    shownNoticeText_ = errorText;
}

// Checks what stands in the way in a fixed order: a required update, no subscription, a
// subscription that may not connect, no server. The first three open a dialog, and only when all
// pass is the service called.
void App::connect() {
    if (update.offer == UpdateOffer::required && !installing) {
        dialog = Dialog::UpdateOffer;
        host->redraw();
        return;
    }
    const Subscription* sub = selectedSubscription(subscriptions, settings);
    if (sub == nullptr) {
        // The selection falls back to the first entry, so none means an empty list.
        openPaymentDialog();
        return;
    }
    const std::string reason = connectBlockReason(*sub, unixNow());
    if (!reason.empty()) {
        showError(reason, errorSourceGeneral, "");
        return;
    }
    const Profile* profile = selectedProfile(sub, settings);
    if (profile == nullptr)
        return;
    // Set here without waiting for the service, because onServiceEvent drops a Connecting event
    // that arrives while the state is Disconnected.
    connection = ConnectionState::Connecting;
    downloadRate = uploadRate = 0;
    service->connect(profile->config, activeDirectSites());
    host->refreshTray();
    host->redraw();
}

// Connecting counts as on, so a second press cancels an attempt that has not finished.
void App::toggleConnection() {
    if (connection == ConnectionState::Disconnected) {
        connect();
        return;
    }
    service->disconnect();
    connection = ConnectionState::Disconnected;
    host->refreshTray();
    host->redraw();
}

// Applies a changed server or site list to a connection that is on, and does nothing when it is
// off, so changing a setting never turns the VPN on.
void App::reconnect(int delayMs) {
    if (connection == ConnectionState::Disconnected)
        return;
    // An attempt under way is simply started again with the new choice; the delay is not used
    // here.
    if (connection == ConnectionState::Connecting) {
        connect();
        return;
    }
    const Subscription* sub = selectedSubscription(subscriptions, settings);
    const Profile* profile = selectedProfile(sub, settings);
    const bool updateWaits = update.offer == UpdateOffer::required && !installing;
    // The profile test comes first because it also guards *sub: this relies on selectedProfile
    // giving null for a null subscription.
    if (profile != nullptr && connectBlockReason(*sub, unixNow()).empty() && !updateWaits) {
        service->connectAfter(profile->config, activeDirectSites(), delayMs);
        return;
    }
    // Reconnecting is not allowed now, so the old connection is dropped first. The connect call
    // that follows finds the same obstacle and opens the dialog that explains it.
    service->disconnect();
    connection = ConnectionState::Disconnected;
    host->refreshTray();
    host->redraw();
    connect();
}

void App::shutdown() {
    service->shutdown();
}

// Switching the feature off sends an empty list but leaves the saved sites in the settings.
std::vector<std::string> App::activeDirectSites() const {
    return settings.directSitesOn ? settings.directSites : std::vector<std::string>{};
}

std::string App::selectedConfig() const {
    const Profile* profile =
        selectedProfile(selectedSubscription(subscriptions, settings), settings);
    return profile != nullptr ? profile->config : std::string();
}

void App::openPaymentDialog() {
    dialog = subscriptions.empty() ? Dialog::Buy : Dialog::Renew;
    closeMenu();
    host->redraw();
}

void App::selectServer(const std::string& profileId) {
    const Subscription* sub = selectedSubscription(subscriptions, settings);
    if (sub == nullptr)
        return;
    // The selection may have fallen back to the first entry; writing its id ties the chosen server
    // to that subscription.
    settings.subscriptionId = sub->id;
    if (settings.profileId == profileId)
        return;
    // Changed before reconnect, which reads the selected profile from the settings.
    settings.profileId = profileId;
    save();
    reconnect(0);
    host->refreshTray();
    host->redraw();
}

std::vector<TrayServerItem> App::trayServers() const {
    std::vector<TrayServerItem> items;
    const Subscription* sub = selectedSubscription(subscriptions, settings);
    if (sub == nullptr)
        return items;
    const Profile* selected = selectedProfile(sub, settings);
    for (const Profile& profile : sub->profiles) {
        const ServerLabel label = serverLabel(profile);
        items.push_back({profile.id,
                         label.autoSelect ? tr(language, "Автовыбор", "Auto-select") : label.title,
                         &profile == selected});
    }
    return items;
}

void App::startLatencyRound() {
    const Subscription* sub = selectedSubscription(subscriptions, settings);
    if (sub == nullptr)
        return;
    pinger->start(sub->profiles);
    // Stays true until onPingResults, and keeps animationInterval at the fast rate meanwhile.
    pinging = true;
    host->redraw();
}

void App::pingServers() {
    startLatencyRound();
}

void App::save() {
    // Both results are taken before either is tested, so a failure to save the settings does not
    // skip saving the subscriptions.
    const bool settingsSaved = store_->saveSettings(settings);
    const bool listSaved = store_->saveSubscriptions(subscriptions);
    if (!settingsSaved || !listSaved)
        raiseNotice("changes_not_saved");
}

void App::installService() {
    dialog = Dialog::None;
    host->redraw();
    installer_->start();
}

void App::onServiceEvent(const ServiceEvent& event) {
    if (event.kind == ServiceEvent::Kind::traffic) {
        // A sample still in flight when the user disconnected must not bring rates back.
        if (connection != ConnectionState::Connected)
            return;
        downloadRate = event.downloadRate;
        uploadRate = event.uploadRate;
        host->redraw();
        return;
    }
    const ConnectionState state = event.state;
    // A Connecting event can arrive late, after toggleConnection has already set Disconnected.
    // Accepting it would show an attempt that the user has cancelled.
    if (state == ConnectionState::Connecting && connection == ConnectionState::Disconnected)
        return;
    connection = state;
    if (state == ConnectionState::Disconnected) {
        downloadRate = uploadRate = 0;
        startLatencyRound();
    } else if (state == ConnectionState::Connected) {
        // The start time comes with the event, so the elapsed time does not restart when this
        // client learns late of a connection.
        connectedSince = event.since;
    }
    // Retry connects again, which suits a connection that failed; a disconnect that did not
    // take leaves the connection up, and its dialog only informs.
    const int source =
        state == ConnectionState::Connected ? errorSourceGeneral : errorSourceConnection;
    // The state is already updated here, so the dialog opens over the right screen. Two codes have
    // dialogs of their own; any other non-empty code goes through showError.
    if (event.error == "windows_update")
        dialog = Dialog::WindowsUpdate;
    else if (event.error == "service_missing")
        dialog = Dialog::ServiceMissing;
    else if (!event.error.empty())
        showError(event.error, source, "");
    host->refreshTray();
    host->redraw();
}

// Drops the latencies of servers that are in no subscription any more. The set holds views into
// the stored ids, so subscriptions must not change while it is in use.
void App::pruneLatencies() {
    std::set<std::string_view> stored;
    for (const Subscription& sub : subscriptions) {
        for (const Profile& profile : sub.profiles)
            stored.insert(profile.id);
    }
    std::erase_if(latencies, [&](const auto& entry) { return !stored.contains(entry.first); });
}

void App::onPingResults(const app::PingResults& results) {
    pinging = false;
    // Results are merged in: a server missing from this round keeps its earlier latency.
    for (const auto& [profileId, latencyMs] : results)
        latencies[profileId] = latencyMs;
    host->redraw();
}

void App::onServiceInstalled(ServiceInstallOutcome outcome) {
    switch (outcome) {
        case ServiceInstallOutcome::installed:
            // Goes on to connect at once, through all of connect's checks.
            connect();
            return;
        case ServiceInstallOutcome::unsafeFolder:
            showError("service_folder_unsafe", errorSourceGeneral, "");
            return;
        default:
            showError("service_broken", errorSourceGeneral, "");
    }
}

// Escape undoes one layer per press: an open menu, then a dialog, then a subscreen. It returns
// false when the key was not used, as on Home.
bool App::onKey(int virtualKey) {
    if (virtualKey != virtualKeyEscape)
        return false;
    if (!menuFor.empty()) {
        closeMenu();
    } else if (dialog != Dialog::None) {
        const bool required = update.offer == UpdateOffer::required;
        // A running update, and a required one that is offered or has failed, cannot be dismissed;
        // the key still counts as handled, so it does not reach the screen behind.
        const bool blocking =
            dialog == Dialog::UpdateProgress ||
            (required && (dialog == Dialog::UpdateOffer || dialog == Dialog::UpdateFailed));
        if (!blocking)
            closeDialog();
    } else if (screen == Screen::Add) {
        setScreen(addReturnScreen);
    } else if (isSubscreenOfSettings(screen)) {
        setScreen(Screen::Settings);
    } else {
        return false;
    }
    host->redraw();
    return true;
}

void App::onWheel(float notches) {
    if (dialog == Dialog::UpdateOffer) {
        // Notes 300 high in a view of 200 can scroll by 100: at 90, one notch down gives 122,
        // clamped to 100. Notes shorter than the view give a limit of 0.
        const float limit = std::max(0.0f, notesContentHeight - notesViewHeight);
        notesScroll = std::clamp(notesScroll - notesWheelStep * notches, 0.0f, limit);
        host->redraw();
        return;
    }
    if (dialog != Dialog::None || !menuFor.empty())
        return;
    // Clamped by the next frame, which knows the content's height.
    scrollOffset() -= wheelStep * notches;
    // animationInterval asks for frames until this time has passed, which gives the scrollbar a
    // frame in which to disappear.
    scrollbarUntil = now + scrollbarShowSeconds;
    host->redraw();
}

// Milliseconds until the next frame is wanted, or 0 when nothing changes by itself. Movement is
// tested first, so a connected app that is also pinging gets 16 and not 500.
int App::animationInterval() const {
    // The update's spinner turns while a download or an install runs, however it began.
    const bool updateRuns =
        update.phase == UpdatePhase::downloading || update.phase == UpdatePhase::installing;
    if (connection == ConnectionState::Connecting || importing || pinging || scrollbarUntil > now ||
        checkPending || updateRuns)
        return animationFrameMs;
    if (connection == ConnectionState::Connected)
        return connectedTickMs;
    return 0;
}

}  // namespace orvanta::ui
