#include "service/connection.h"

#include "common/config_rules.h"
#include "common/parse_error.h"
#include "service/core_config.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <exception>
#include <optional>
#include <utility>

namespace orvanta::service {

namespace {

// Windows 8 (6.2) and later create the adapter through Wintun without any update; on
// Windows 7 a failed creation is reported as a missing Windows update.
bool windowsAtLeast8() {
    OSVERSIONINFOEXW wanted{};
    wanted.dwOSVersionInfoSize = sizeof wanted;
    wanted.dwMajorVersion = 6;
    wanted.dwMinorVersion = 2;
    DWORDLONG mask = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&wanted, VER_MAJORVERSION | VER_MINORVERSION, mask) != FALSE;
}

Json logArray(const std::vector<std::string>& lines) {
    Json array = Json::array();
    for (const std::string& line : lines)
        array.push_back(line);
    return array;
}

bool isUpdateCommand(const std::string& command) {
    return command == "update_status" || command == "update_start" || command == "update_cancel" ||
           command == "update_auto";
}

}  // namespace

ActiveConnection::~ActiveConnection() {
    closeFilterEngine(filterEngine);
    closeTunAdapter(adapter);
}

ConnectionController::ConnectionController(Updater& updater, std::wstring coreFolder)
    : updater(updater), coreFolder(std::move(coreFolder)) {}

Json ConnectionController::handleRequest(const Json& request, uint32_t callerSession) {
    const std::string command = readCommand(request);
    if (isUpdateCommand(command))
        return updateCommand(command, request, callerSession);
    if (command == "connect")
        return connect(request, callerSession);

    std::lock_guard lock(connection.mutex);
    const bool heldByOther =
        connection.state != CoreState::stopped && connection.ownerSession != callerSession;
    if (command == "disconnect") {
        if (heldByOther)
            return makeErrorReply("in_use", "");
        teardownConnection();
        connection.savedLog.clear();
        return makeConnectionReply();
    }
    if (command == "status") {
        if (heldByOther)
            return Json{{"ok", true}, {"protocol", protocolVersion}, {"state", "other_user"}};
        Json reply = makeConnectionReply();
        if (connection.state == CoreState::failed)
            reply["log"] = logArray(connection.savedLog);
        return reply;
    }
    if (command == "hello")
        return Json{{"ok", true}, {"protocol", protocolVersion}};
    return makeErrorReply("bad_request", "unknown command");
}

Json ConnectionController::updateCommand(const std::string& command, const Json& request,
                                         uint32_t callerSession) {
    // Read for every update command, so a malformed member is refused even where unused.
    const UpdateArgs args = readUpdateArgs(request);
    if (command == "update_status")
        return makeUpdateReply(updater.requestStatus(args.skippedBuild, args.check, args.manual));
    if (command == "update_start")
        return makeUpdateReply(updater.requestInstall(args.build, callerSession, args.automatic));
    if (command == "update_cancel")
        return makeUpdateReply(updater.cancel());
    if (!request.contains("enabled"))
        return makeErrorReply("bad_request", "");
    return makeUpdateReply(updater.setAutoUpdate(args.enabled));
}

Json ConnectionController::connect(const Json& request, uint32_t callerSession) {
    const ConnectRequest args = readConnectArgs(request);
    std::lock_guard lock(connection.mutex);

    const bool active =
        connection.state == CoreState::starting || connection.state == CoreState::running;
    if (active && connection.ownerSession != callerSession)
        return makeErrorReply("in_use", "");
    // The owner asks again while its core still runs: swap the core, keep the adapter.
    const bool reconnect = connection.state == CoreState::running && connection.core.isRunning() &&
                           connection.adapter.handle != nullptr;
    connection.savedLog.clear();

    CoreConfigOptions options;
    options.metricsPort = freeLocalPort();
    for (const std::string& site : args.directSites) {
        if (std::optional<std::string> normalized = normalizeSite(site))
            options.directSites.push_back(std::move(*normalized));
    }

    std::string configText;
    std::optional<Json> configError;
    if (options.metricsPort == 0) {
        configError = makeErrorReply("core_failed", "no free local port");
    } else {
        try {
            configText = completeConfig(args.profile, options);
            std::string refusal = checkConfigSafety(parseJson(configText));
            if (!refusal.empty())
                configError = makeErrorReply("unsafe_config", refusal);
        } catch (const ProfileParseError& error) {
            configError = makeErrorReply(error.code, error.what());
        } catch (const std::exception& error) {
            configError = makeErrorReply("invalid_config", error.what());
        }
    }
    if (configError) {
        teardownConnection();
        return *configError;
    }

    try {
        if (reconnect) {
            // Traffic is held while no core runs; the start goes on without the filters.
            installReconnectFilters(connection.filterEngine, coreFolder + L"\\xray.exe",
                                    connection.adapter.luid);
            connection.core.stop();
        } else {
            teardownConnection();
            std::string adapterError =
                createTunAdapter(connection.adapter, coreFolder, tunAdapterName);
            if (!adapterError.empty() && adapterError != "wintun_missing" && !windowsAtLeast8()) {
                teardownConnection();
                return makeErrorReply("windows_update", adapterError);
            }
            connection.startTime = _time64(nullptr);
        }

        // The core's reading of its configuration counts against the ready wait, so a
        // connect holds the pipe thread at most coreReadyTimeoutMs for the core.
        const auto startedAt = std::chrono::steady_clock::now();
        std::string startError = connection.core.start(coreFolder, configText, coreReadyTimeoutMs);
        if (!startError.empty()) {
            teardownConnection();
            if (startError == "core_missing")
                return makeErrorReply("core_missing", "");
            return makeErrorReply("core_failed", startError);
        }
        connection.ownerSession = callerSession;
        connection.metricsPort = options.metricsPort;
        connection.state = CoreState::starting;

        const auto spentMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - startedAt)
                                 .count();
        const bool ready = connection.core.waitReady(
            static_cast<int32_t>(std::max<int64_t>(coreReadyTimeoutMs - spentMs, 0)));
        closeFilterEngine(connection.filterEngine);
        if (ready) {
            connection.state = CoreState::running;
            return makeConnectionReply();
        }
        failingTeardown();
        Json reply = makeErrorReply("core_failed", "");
        reply["log"] = logArray(connection.savedLog);
        return reply;
    } catch (const std::exception&) {
        teardownConnection();
        connection.state = CoreState::failed;
        return makeErrorReply("core_failed", "start failed");
    }
}

void ConnectionController::queueLogoff(uint32_t session) {
    std::lock_guard lock(logoffMutex);
    loggedOffSessions.push_back(session);
}

void ConnectionController::drainLogoffQueue() {
    std::vector<uint32_t> sessions;
    {
        std::lock_guard lock(logoffMutex);
        sessions.swap(loggedOffSessions);
    }
    for (uint32_t session : sessions) {
        std::lock_guard lock(connection.mutex);
        if (connection.state != CoreState::stopped && connection.ownerSession == session)
            teardownConnection();
    }
}

UniqueHandle ConnectionController::duplicateRunningCore() {
    std::lock_guard lock(connection.mutex);
    UniqueHandle duplicate;
    if (connection.state == CoreState::running && connection.core.process != nullptr) {
        DuplicateHandle(GetCurrentProcess(), connection.core.process, GetCurrentProcess(),
                        duplicate.put(), SYNCHRONIZE, FALSE, 0);
    }
    return duplicate;
}

void ConnectionController::failIfCoreEnded() {
    std::lock_guard lock(connection.mutex);
    if (connection.state == CoreState::running && !connection.core.isRunning())
        failingTeardown();
}

Updater::Hooks ConnectionController::updaterHooks() {
    Updater::Hooks hooks;
    hooks.disconnect = [this] {
        std::lock_guard lock(connection.mutex);
        teardownConnection();
    };
    hooks.connectedBy = [this](uint32_t session) {
        std::lock_guard lock(connection.mutex);
        return connection.state == CoreState::running && connection.ownerSession == session;
    };
    hooks.connectionActive = [this] {
        std::lock_guard lock(connection.mutex);
        return connection.state != CoreState::stopped;
    };
    return hooks;
}

void ConnectionController::shutdown() {
    std::lock_guard lock(connection.mutex);
    teardownConnection();
}

Json ConnectionController::makeConnectionReply() const {
    Json reply = makeStateReply(connection.state, connection.metricsPort);
    if (connection.state == CoreState::running)
        reply["since"] = connection.startTime;
    return reply;
}

void ConnectionController::teardownConnection() {
    connection.core.stop();
    closeTunAdapter(connection.adapter);
    closeFilterEngine(connection.filterEngine);
    connection.state = CoreState::stopped;
}

void ConnectionController::failingTeardown() {
    // Stopping first joins the output reader, so the log holds the core's last lines even
    // when the core ended just before; the log outlives the stop.
    connection.core.stop();
    connection.savedLog = connection.core.copyLog();
    teardownConnection();
    connection.state = CoreState::failed;
}

Json makeUpdateReply(const UpdateStatus& status) {
    return Json{
        {"ok", true}, {"protocol", protocolVersion}, {"update", updateStatusToJson(status)}};
}

}  // namespace orvanta::service
