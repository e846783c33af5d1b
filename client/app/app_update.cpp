// The App's side of the update flow: what each answer of the update worker changes (the
// status kept, a manual check's end, the update dialogs, an automatic install, the two
// balloons), and the helpers that the update dialogs, the About card, the tray and the
// import of links use.

#include <string>
#include <tuple>

#include "client/app/app.h"
#include "common/text.h"
#include "subscriptions/client_settings.h"

namespace orvanta::ui {

namespace {

// An automatic install of one build is not asked for again within this many seconds.
constexpr int64_t autoInstallRetrySeconds = 3600;

// Failed answers in a row after which the user's install is given up: each failed exchange
// waits up to 10 s for a busy pipe, so these outlast a connect holding it, and a service
// that never answers again still ends in a dialog the user can close.
constexpr int maxFailedInstallAnswers = 6;

// The notice of an update shows one line of its notes, at most this many code points.
constexpr size_t noticeLineMax = 40;

bool isOffered(UpdateOffer offer) {
    return offer == UpdateOffer::optional || offer == UpdateOffer::required;
}

bool isInstallPhase(UpdatePhase phase) {
    return phase == UpdatePhase::downloading || phase == UpdatePhase::installing;
}

// The first line of `text`, trimmed and cut to fit a balloon.
std::string noticeLine(const std::string& text) {
    std::string line = trim(text.substr(0, text.find('\n')));
    if (utf8ToCodePoints(line).size() > noticeLineMax)
        line = truncateCodePoints(line, noticeLineMax - 1) + "…";
    return line;
}

// What the frame and its dialogs show of the update flow.
auto updateShown(const App& app) {
    return std::tuple(app.update, app.updateReplyOk, app.checkPending, app.checkDone,
                      app.installing, app.dialog, app.notesScroll);
}

}  // namespace

void App::onUpdateStatus(const UpdateEvent& event) {
    // While the user's install runs, only answers to the install or to later requests
    // say anything about it: a failed exchange (the pipe busy with a connect, say) or the
    // answer to a query sent before it neither ends the install nor replaces what the
    // progress dialog shows, until so many exchanges in a row have failed that the
    // install is given up.
    const bool aboutInstall = !installing || (event.ok && event.installId >= installRequestId);
    // The service is asked every 15 s while nothing happens: an answer that changes
    // nothing shown draws no frame.
    const auto shownBefore = updateShown(*this);
    failedInstallAnswers = installing && !event.ok ? failedInstallAnswers + 1 : 0;

    if (checkPending && (!event.ok || (event.requestId >= checkRequestId &&
                                       event.status.phase != UpdatePhase::checking))) {
        checkPending = false;
        checkDone = event.ok;
    }
    if (failedInstallAnswers >= maxFailedInstallAnswers) {
        abandonInstall();
    } else if (aboutInstall) {
        updateReplyOk = event.ok;
        const UpdateStatus previous = update;
        update = event.status;
        followInstall(previous);
        announceInstalledUpdate(event.ok);
        considerAutoInstall(event.ok);
        offerUpdate();
    }
    updates->setBusy(installing || checkPending);
    if (updateShown(*this) != shownBefore)
        host->redraw();
}

void App::followInstall(const UpdateStatus& previous) {
    if (installing) {
        if (isInstallPhase(update.phase)) {
            dialog = Dialog::UpdateProgress;
            return;
        }
        installing = false;
        if (update.phase == UpdatePhase::failed)
            dialog = Dialog::UpdateFailed;
        else if (dialog == Dialog::UpdateProgress)
            dialog = Dialog::None;
        return;
    }
    // An automatic install that failed: told once, when nothing else is shown.
    if (update.phase == UpdatePhase::failed && update.error == "install_failed" &&
        previous.phase != UpdatePhase::failed && dialog == Dialog::None)
        dialog = Dialog::UpdateFailed;
}

void App::abandonInstall() {
    // Told as a failed install; the offer is kept, so Retry asks for it again.
    installing = false;
    failedInstallAnswers = 0;
    updateReplyOk = false;
    update.phase = UpdatePhase::failed;
    dialog = Dialog::UpdateFailed;
}

void App::announceInstalledUpdate(bool ok) {
    if (updatedNoticeCountdown <= 0)
        return;
    std::string text;
    if (ok && update.build == clientBuild) {
        // The service knows this build as the latest: its notes say what is new.
        updatedNoticeCountdown = 0;
        text = updateNotes();
    } else if (--updatedNoticeCountdown > 0) {
        return;
    }
    const std::string line = noticeLine(text);
    host->notify(tr(language, "Orvanta VPN обновлён до ", "Orvanta VPN updated to ") +
                     std::string(clientVersion),
                 line.empty()
                     ? tr(language, "Нажмите, чтобы открыть приложение", "Click to open the app")
                     : line);
}

void App::considerAutoInstall(bool ok) {
    const bool eligible = ok && update.phase == UpdatePhase::ready &&
                          isAutoInstallable(update.auto_update, update.offer);
    updates->setAutoInstallPending(eligible);
    if (!eligible || installing)
        return;
    const int64_t idle = idleSeconds_ ? idleSeconds_() : 0;
    if (!shouldAutoInstallNow(update.auto_update, update.offer,
                              connection != ConnectionState::Disconnected, host->isShown(), idle))
        return;
    const int64_t nowSeconds = unixNow();
    if (autoInstallBuild == update.build && nowSeconds - autoInstallTime <= autoInstallRetrySeconds)
        return;
    autoInstallBuild = update.build;
    autoInstallTime = nowSeconds;
    // The service quits the client before it runs the installer: no dialog for this.
    updates->install(update.build, true);
}

void App::offerUpdate() {
    if (!isOffered(update.offer) || installing || update.phase == UpdatePhase::installing)
        return;
    const bool shown = host->isShown();
    if (update.offer == UpdateOffer::required) {
        // Forced over any other dialog, but a failure stays visible.
        if (dialog != Dialog::UpdateOffer && dialog != Dialog::UpdateFailed) {
            notesScroll = 0;
            dialog = Dialog::UpdateOffer;
        }
    } else if (!update.auto_update && !offerShown && dialog == Dialog::None && shown) {
        offerShown = true;
        notesScroll = 0;
        dialog = Dialog::UpdateOffer;
    }
    if (!update.auto_update && !shown && update.build != announcedBuild) {
        announcedBuild = update.build;
        host->notify(withVersion(tr(language, "Доступна версия {v}", "Version {v} available")),
                     tr(language, "Нажмите, чтобы обновить", "Click to update"));
    }
}

bool App::isUpdateBlocking() const {
    if (dialog == Dialog::UpdateProgress)
        return true;
    return update.offer == UpdateOffer::required &&
           (dialog == Dialog::UpdateOffer || dialog == Dialog::UpdateFailed);
}

std::string App::updateNotes() const {
    for (const std::string& code : {languageCode(language), std::string("en"), std::string("ru")}) {
        const auto found = update.notes.find(code);
        if (found != update.notes.end() && !found->second.empty())
            return found->second;
    }
    return update.notes.empty() ? std::string() : update.notes.begin()->second;
}

std::string App::withVersion(const std::string& text) const {
    return fillPlaceholder(text, "{v}", update.version);
}

std::string App::offeredVersion() const {
    return isOffered(update.offer) && update.phase != UpdatePhase::installing ? update.version
                                                                              : std::string();
}

void App::onBalloonClick() {
    if (offeredVersion().empty())
        return;
    notesScroll = 0;
    dialog = installing ? Dialog::UpdateProgress : Dialog::UpdateOffer;
    host->redraw();
}

void App::startUpdate() {
    if (update.build == 0)
        return;
    installing = true;
    update.phase = UpdatePhase::downloading;
    update.received = 0;
    update.total = update.size;
    dialog = Dialog::UpdateProgress;
    installRequestId = updates->install(update.build, false);
    updates->setBusy(true);
    host->redraw();
}

}  // namespace orvanta::ui
