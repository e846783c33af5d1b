// The App's import road: the import thread, the merge of its result on the UI thread,
// the refresh timer, the user's refresh and deletion, and links that arrive from outside.

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "client/app/app.h"
#include "common/parse_error.h"
#include "common/text.h"
#include "subscriptions/import_entry.h"

namespace orvanta::ui {

bool isHttpLink(std::string_view text) {
    return istartsWith(text, "http://") || istartsWith(text, "https://");
}

void importThread(ImportTask task) {
    auto result = std::make_unique<ImportResult>();
    result->subscriptionId = task.subscriptionId;
    result->refresh = !task.subscriptionId.empty();
    result->silent = task.silent;
    try {
        const std::string link = normalizeLink(task.link);
        Subscription subscription;
        if (isHttpLink(link)) {
            if (!task.fetch)
                throw ImportFailure("network", "");
            subscription = task.fetch(link, task.subscriptionId);
        } else {
            subscription = importConfigText(link, task.startedAt);
        }
        result->subscription = std::move(subscription);
        result->ok = true;
    } catch (const ImportFailure& failure) {
        result->error = failure.code;
        result->details = failure.message;
        result->retryAfter = failure.retryAfter;
        result->provider = failure.provider;
    } catch (const ProfileParseError& failure) {
        result->error = failure.code;
    } catch (const std::exception&) {
        result->error = "invalid_config";
    }
    if (task.post)
        task.post(std::move(result));
}

namespace {

bool hasSubscription(const std::vector<Subscription>& subscriptions, const std::string& id) {
    return std::any_of(subscriptions.begin(), subscriptions.end(),
                       [&](const Subscription& sub) { return sub.id == id; });
}

}  // namespace

void App::startImport(const std::string& link, const std::string& subscriptionId, bool silent) {
    if (importing)
        return;
    // A finished thread stays joinable: it ends by posting its result.
    if (importThread.joinable())
        importThread.join();
    importing = true;
    if (!subscriptionId.empty()) {
        markRefreshStarted(refreshSchedule, subscriptionId, unixNow());
        if (!silent)
            refreshingId = subscriptionId;
    }
    host->redraw();
    ImportTask task{link, subscriptionId, silent, fetch, postImportResult, unixNow()};
    importThread = std::thread(&orvanta::ui::importThread, std::move(task));
}

void App::importLink(const std::string& text) {
    std::string link;
    const bool updateBlocks = dialog == Dialog::UpdateProgress ||
                              (update.offer == UpdateOffer::required &&
                               (dialog == Dialog::UpdateOffer || dialog == Dialog::UpdateFailed));
    try {
        link = normalizeLink(text);
    } catch (const ImportFailure& failure) {
        if (!updateBlocks)
            showError(failure.code, errorSourceGeneral, "");
        return;
    }
    if (updateBlocks)
        return;
    // Only subscription addresses are taken from outside.
    if (!isHttpLink(link)) {
        showError("foreign_link", errorSourceGeneral, "");
        return;
    }
    if (importing) {
        pendingLink = text;
        return;
    }
    dialog = Dialog::None;
    setScreen(Screen::Add);
    host->setLinkEditText(text);
    startImport(text, "", false);
}

void App::onImportResult(std::unique_ptr<ImportResult> result) {
    importing = false;
    refreshingId.clear();
    const int64_t now = unixNow();
    if (result->refresh) {
        if (result->ok)
            markRefreshSucceeded(refreshSchedule, result->subscriptionId, now);
        else
            markRefreshFailed(refreshSchedule, result->subscriptionId, now, result->retryAfter);
    }
    // The user deleted the subscription while its refresh ran: merging or saving now would
    // bring it back, secret link and all.
    const bool deleted = result->refresh && !hasSubscription(subscriptions, result->subscriptionId);

    if (!result->ok && result->refresh && result->provider && !deleted) {
        for (Subscription& sub : subscriptions) {
            if (sub.id == result->subscriptionId)
                sub = applyProviderState(sub, *result->provider);
        }
        save();
        host->refreshTray();
        host->redraw();
    }

    if (!pendingLink.empty()) {
        const std::string link = std::exchange(pendingLink, {});
        if (result->ok && !deleted &&
            mergeSubscription(std::move(result->subscription), result->subscriptionId))
            save();
        importLink(link);
        return;
    }
    if (deleted) {
        host->redraw();
        return;
    }

    if (result->ok) {
        const bool newImport = !result->refresh;
        if (!mergeSubscription(std::move(result->subscription), result->subscriptionId, newImport))
            return;
        if (newImport)
            setScreen(Screen::Home);
        save();
        startLatencyRound();
        host->refreshTray();
        host->redraw();
        return;
    }
    if (!result->silent) {
        showError(result->error, result->refresh ? errorSourceGeneral : errorSourceImport,
                  result->details);
    }
    host->redraw();
}

bool App::mergeSubscription(Subscription subscription, const std::string& subscriptionId,
                            bool select) {
    // What the connection runs now: taken before a new import moves the selection, which
    // may land on a server whose configuration is unchanged but is not the one in use.
    const std::string configBefore = selectedConfig();
    const std::string url = subscription.url;
    std::vector<Subscription> before = subscriptions;
    try {
        subscriptions =
            upsertSubscription(std::move(subscriptions), std::move(subscription), subscriptionId);
    } catch (const ImportFailure& failure) {
        // A list too large to store: the merge is refused whole and the old list stays.
        subscriptions = std::move(before);
        showError(failure.code, errorSourceGeneral, "");
        return false;
    }
    if (select) {
        // A link imported again replaces its entry, which keeps its own id.
        const auto merged = std::find_if(subscriptions.begin(), subscriptions.end(),
                                         [&](const Subscription& sub) { return sub.url == url; });
        if (merged != subscriptions.end())
            settings.subscriptionId = merged->id;
        settings.profileId.clear();
    } else if (!settings.profileId.empty()) {
        settings.profileId = remapProfileId(settings.profileId, before, subscriptions);
    }
    // A new list names the same servers by new ids: the labels and latencies of the old
    // ones go.
    serverLabels_.clear();
    pruneLatencies();
    if (selectedConfig() != configBefore)
        reconnect(0);
    scheduleRefresh();
    return true;
}

namespace {

// The refresh timer ticks no more than once a minute, so a refresh that cannot start now
// (connected, another import, the Add screen) is tried again a minute later; and at least
// once an hour, since the timer counts the machine's running time and the schedule the
// clock.
constexpr int64_t refreshTickMinSeconds = 60;
constexpr int64_t refreshTickMaxSeconds = 3600;

}  // namespace

void App::onRefreshTimer() {
    if (connection == ConnectionState::Disconnected && !importing && screen != Screen::Add) {
        const int64_t now = unixNow();
        for (const Subscription& sub : subscriptions) {
            if (istartsWith(sub.url, "https://") && refreshDue(refreshSchedule, sub, now)) {
                // Copies: startImport reads them after the list may have changed.
                const std::string url = sub.url;
                const std::string id = sub.id;
                startImport(url, id, true);
                break;
            }
        }
    }
    scheduleRefresh();
}

void App::scheduleRefresh() {
    const int64_t now = unixNow();
    std::optional<int64_t> firstDue;
    for (const Subscription& sub : subscriptions) {
        if (istartsWith(sub.url, "https://")) {
            const int64_t due = refreshDueAt(refreshSchedule, sub, now);
            firstDue = firstDue ? std::min(*firstDue, due) : due;
        }
    }
    if (!firstDue) {
        host->setRefreshTimer(0);
        return;
    }
    const int64_t seconds =
        std::clamp(*firstDue - now, refreshTickMinSeconds, refreshTickMaxSeconds);
    host->setRefreshTimer(seconds * 1000);
}

void App::refreshSubscription(const std::string& id) {
    for (const Subscription& sub : subscriptions) {
        if (sub.id == id && !sub.url.empty()) {
            const std::string url = sub.url;
            startImport(url, id, false);
            return;
        }
    }
    startLatencyRound();
}

void App::deleteSubscription(const std::string& id) {
    const Subscription* selected = selectedSubscription(subscriptions, settings);
    const bool wasSelected = selected != nullptr && selected->id == id;
    std::erase_if(subscriptions, [&](const Subscription& sub) { return sub.id == id; });
    serverLabels_.clear();
    pruneLatencies();
    if (wasSelected) {
        if (connection != ConnectionState::Disconnected) {
            service->disconnect();
            connection = ConnectionState::Disconnected;
            host->refreshTray();
            host->redraw();
        }
        settings.subscriptionId.clear();
        settings.profileId.clear();
    }
    save();
    startLatencyRound();
    host->refreshTray();
    host->redraw();
}

}  // namespace orvanta::ui
