#pragma once

// The client's controller: one object on the UI thread that holds the whole state of the
// desktop client (settings, subscriptions, the screen and dialog shown, the connection,
// latencies, the update status and the layout of the last frame) and owns the workers.
// The window owns the App and calls its handlers when input or worker results arrive; the
// App reaches the window only through ui::Host. The drawing functions read this state and
// call the operations below from the callbacks of their hit regions.
//
// Everything here runs on the UI thread. The App is neither copyable nor polymorphic.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/app/app_import.h"
#include "client/app/app_services.h"
#include "client/app/localisation.h"
#include "client/app/service_client.h"
#include "client/app/update_client.h"
#include "client/ui/host.h"
#include "common/update_policy.h"
#include "profiles/server_label.h"
#include "subscriptions/subscription.h"
#include "subscriptions/subscription_list.h"

namespace orvanta::ui {

class Ui;

// One entry of the tray's server menu.
struct TrayServerItem {
    std::string profileId;
    std::string label;
    bool checked = false;
};

class App {
public:
    enum class Screen : int {
        Home = 0,
        Settings = 1,
        Add = 2,
        Language = 3,
        Subscriptions = 4,
        DirectSites = 5
    };

    // The modal dialog drawn over the screen.
    enum class Dialog : int {
        None = 0,
        Error = 1,
        ForeignLink = 2,
        ServiceMissing = 3,
        Buy = 4,
        Renew = 5,
        Support = 6,
        DeleteSubscription = 7,
        AddSite = 8,
        UpdateOffer = 9,
        UpdateProgress = 10,
        UpdateFailed = 11,
        WindowsUpdate = 12
    };

    enum class LayoutMode : int { Compact = 0, Rail = 1, Sidebar = 2 };

    // What the Error dialog's Retry does: nothing (only "Got it"), import the link edit's
    // text again, or connect again.
    static constexpr int errorSourceGeneral = 0;
    static constexpr int errorSourceImport = 1;
    static constexpr int errorSourceConnection = 2;

    // Takes the workers (already running), loads the settings and the subscriptions and
    // resolves the language. Settings that could not be read ("changes_not_saved") and a
    // stored list that could not be used (the store's word, such as
    // "subscriptions_damaged") become notices, in that order, that wait for start.
    App(Host& host, AppServices services);
    // Joins the import thread, then stops the update worker, the latency meter and the
    // connection worker in that order.
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Once, after the window is shown or hidden and the system locale is known: opens the
    // first notice of the stored data that could not be used, asks for a running
    // connection, measures the selected subscription's servers and connects when asked to
    // or set to. `updated` arms the notice of an update installed automatically.
    void start(bool connect, bool updated);

    // The language from the settings, or from the system locale when they name none.
    void applyLanguage();
    void setSystemLocale(const std::string& locale);
    bool isDark() const;
    // Persian and Arabic are laid out right to left: the renderer, the mouse, the window's
    // caption and the native edits are mirrored.
    bool isRightToLeft() const;

    void setScreen(Screen screen);
    // Opens the Error dialog for a code word (the ForeignLink dialog for "foreign_link"),
    // with `details` appended after an empty line.
    void showError(const std::string& code, int source, const std::string& details);
    // The user closes the dialog shown: its Cancel, Close or Got it button, its scrim, or
    // Escape. Only this counts a notice as read. The caller redraws.
    void closeDialog();

    // Notices are the errors that must reach the user however busy the screen is: stored
    // data that could not be used and changes that are not being saved. Each code word
    // is raised at most once a session and waits in a queue, in the order raised, until
    // no dialog is open (from start on); it then opens as the general Error dialog, its
    // text built in the language in force at that moment. The check runs at start and at
    // the beginning of every frame, so whatever opens or closes dialogs, a notice is
    // never lost: when anything but closeDialog replaces or closes its dialog, the notice
    // goes back to the head of the queue and opens again once the screen is free. A
    // notice behind a blocking update dialog waits for it.

    void connect();
    // The hero button and the tray's first item.
    void toggleConnection();
    // Re-applies a changed server, configuration or site list to the connection.
    void reconnect(int delayMs);
    // The client quits: the connection worker disconnects synchronously.
    void shutdown();

    std::vector<std::string> activeDirectSites() const;
    // The selected profile's configuration; empty without one.
    std::string selectedConfig() const;

    void openPaymentDialog();
    void selectServer(const std::string& profileId);
    std::vector<TrayServerItem> trayServers() const;
    void pingServers();
    // Saves the settings and the list; a refused save of either raises the notice that
    // changes are not being saved.
    void save();

    // The ServiceMissing dialog's continue action.
    void installService();

    // Handlers of the worker messages and of the input the window passes on.
    void onServiceEvent(const ServiceEvent& event);
    void onPingResults(const app::PingResults& results);
    // Connects once installed; otherwise the Error dialog says why not.
    void onServiceInstalled(ServiceInstallOutcome outcome);
    // Escape only; true when the key was handled (the window then repaints), false to let
    // the widget core have it.
    bool onKey(int virtualKey);
    // `notches` = wheel delta / 120, positive away from the user.
    void onWheel(float notches);
    // The animation timer the window keeps after a frame: 16 or 500 ms, 0 for none.
    int animationInterval() const;

    // The update flow: the update worker's answers (WM_APP+5), and what the dialogs, the
    // tray and the import of links ask of it.
    void onUpdateStatus(const UpdateEvent& event);
    // The update dialog shown cannot be dismissed, and links from outside are dropped.
    bool isUpdateBlocking() const;
    // The release notes in the interface language, else English, else Russian, else the
    // first there are.
    std::string updateNotes() const;
    // `text` with its first "{v}" replaced by the offered version.
    std::string withVersion(const std::string& text) const;
    // The version offered for installing; empty when none is.
    std::string offeredVersion() const;
    // A click on a tray balloon, and the tray menu's update item.
    void onBalloonClick();
    // The "Update", "Update now" and "Retry" buttons.
    void startUpdate();

    // The frame: one whole paint of the window between the renderer's frame begin and
    // end, which first opens a waiting notice when no dialog is open. `seconds` counts
    // from the window's start.
    void draw(Ui& ui, double seconds);
    // The window below the title bar in dialog coordinates: the dialogs' scrim.
    Rect scrimRect(const Ui& ui) const;
    void drawScrollbar(Ui& ui, float content, float viewport);
    void drawNav(Ui& ui);
    void drawTitleBar(Ui& ui);

    // Settings and its sub-screens; each returns the bottom of its content.
    float drawSettings(Ui& ui);
    float drawLanguage(Ui& ui);
    // The Back row that heads every sub-screen.
    void drawBack(Ui& ui, const std::string& title);
    // The last card of Settings, with its top at `y`; returns its bottom (and its
    // footnote's).
    float drawAboutCard(Ui& ui, float y);
    // Whichever update dialog is open, in dialog coordinates.
    void drawUpdateDialog(Ui& ui);

    // Import and refresh (app_import.cpp). One import thread at a time: startImport does
    // nothing while `importing` is set, and a link from outside then waits in pendingLink.
    void startImport(const std::string& link, const std::string& subscriptionId, bool silent);
    // A link from the command line or a second instance: shown in the Add screen and
    // imported, queued while an import runs, dropped while an update dialog blocks.
    void importLink(const std::string& text);
    // The handler of importResultMessage; the result is freed when it returns.
    void onImportResult(std::unique_ptr<ImportResult> result);
    // Merges an imported subscription into the list; `select` (a new import) makes it the
    // selection, with its first server, else the selected server is kept by remapping.
    // The connection is re-established when the selected configuration afterwards
    // differs from the one it ran before. Latencies of servers no longer stored go.
    // False, with the Error dialog open and the list and selection unchanged, when the
    // merged list would be too large to store.
    bool mergeSubscription(Subscription subscription, const std::string& subscriptionId,
                           bool select = false);
    // Every tick of the window's refresh timer: at most one due https refresh; then the
    // timer is set for the next one.
    void onRefreshTimer();
    void refreshSubscription(const std::string& id);
    void deleteSubscription(const std::string& id);

    // The screens of the user's main road, each returning the bottom of its content.
    float drawHome(Ui& ui);
    float drawHero(Ui& ui);
    void drawLinks(Ui& ui, float y);
    float drawSubscriptionCard(Ui& ui, const Subscription& subscription, float y, bool onHome);
    float drawSubscriptions(Ui& ui);
    float drawAdd(Ui& ui);
    // A profile's label, made once per profile id (the id hashes name and configuration).
    const ServerLabel& cachedServerLabel(const Profile& profile);

    // The subscription fetch of the import thread: (link, existing subscription id).
    std::function<Subscription(const std::string&, const std::string&)> fetch;
    Host* host;
    Settings settings;
    std::vector<Subscription> subscriptions;
    Language language = Language::en;
    std::string systemLocale;
    bool systemDark = false;
    Screen screen = Screen::Home;
    Screen addReturnScreen = Screen::Home;
    Dialog dialog = Dialog::None;
    std::string errorText;
    int errorSource = errorSourceGeneral;
    std::string pendingDeleteId;
    std::string menuFor;
    Rect menuAnchor{};
    std::map<Screen, float> scrollOffsets;

    // Layout of the last frame, written by draw and read by the screens.
    LayoutMode layoutMode = LayoutMode::Compact;
    float navWidth = 0;
    float titleBarHeight = 40;
    float contentWidth = 400;
    float viewportHeight = 584;
    float columnOriginX = 0;
    float columnExtra = 0;
    float columnTop = 0;
    float sidePadding = 16;
    float dialogOriginX = 0;

    bool siteInvalid = false;
    float contentHeight = 0;
    // Seconds since the window's start (double, so a client that runs for weeks in the
    // tray still animates smoothly).
    double scrollbarUntil = 0;
    double now = 0;

    std::unique_ptr<ConnectionWorker> service;
    std::unique_ptr<LatencyWorker> pinger;
    ConnectionState connection = ConnectionState::Disconnected;
    int64_t connectedSince = 0;
    double downloadRate = 0;
    double uploadRate = 0;
    std::map<std::string, int32_t> latencies;
    bool pinging = false;

    std::unique_ptr<UpdateWorker> updates;
    UpdateStatus update;
    bool updateReplyOk = false;
    bool checkPending = false;
    bool installing = false;
    bool offerShown = false;
    int64_t checkRequestId = 0;
    // The sequence number of the install the user started last.
    int64_t installRequestId = 0;
    // Failed answers in a row while that install runs.
    int failedInstallAnswers = 0;
    bool checkDone = false;
    int64_t announcedBuild = 0;
    int updatedNoticeCountdown = 0;
    int64_t autoInstallBuild = 0;
    int64_t autoInstallTime = 0;
    float notesScroll = 0;
    float notesContentHeight = 0;
    float notesViewHeight = 0;

    bool importing = false;
    std::string pendingLink;
    std::string refreshingId;
    RefreshSchedule refreshSchedule;
    std::thread importThread;
    // Hands the import thread's result to the UI thread; set by the main window
    // (importResultPoster of app_import_win.h) or by a test.
    ImportPoster postImportResult;

private:
    int64_t unixNow() const;
    float& scrollOffset();
    void startLatencyRound();
    // Sets the host's refresh timer for the first due https refresh (no sooner than a
    // minute, no later than an hour), or stops it when there is no https subscription.
    void scheduleRefresh();
    // Keeps only the latencies of profiles that are still stored.
    void pruneLatencies();
    void closeMenu() { menuFor.clear(); }
    float drawScreen(Ui& ui);
    void drawBackground(Ui& ui);
    void placeLinkEdit(float offset);
    // The Settings screen's theme row, with its top at `y`.
    void drawThemeRow(Ui& ui, float y);
    // The steps of onUpdateStatus, in its order.
    void followInstall(const UpdateStatus& previous);
    // The service stopped answering during the user's install.
    void abandonInstall();
    void announceInstalledUpdate(bool ok);
    void considerAutoInstall(bool ok);
    void offerUpdate();
    // Queues the notice of `code` unless it was raised before in this session.
    void raiseNotice(const std::string& code);
    // Puts a shown notice that is no longer on screen back at the head of the queue, then
    // opens the head when start has run and no dialog is open.
    void presentNotice();
    bool noticeOnScreen() const;

    std::unique_ptr<LocalStore> store_;
    std::unique_ptr<ServiceInstaller> installer_;
    std::function<int64_t()> unixNow_;
    std::function<int64_t()> idleSeconds_;
    std::map<std::string, ServerLabel> serverLabels_;
    bool started_ = false;
    std::set<std::string> raisedNotices_;
    std::vector<std::string> pendingNotices_;
    // The notice whose dialog was opened last and has not been closed by the user, and
    // the text it opened with.
    std::string shownNotice_;
    std::string shownNoticeText_;
};

}  // namespace orvanta::ui
