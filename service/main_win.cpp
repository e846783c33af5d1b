// orvanta-service.exe: the Windows service that owns the machine's one connection.
//
//   orvanta-service install     registers the service (or re-applies its settings) and starts it
//   orvanta-service stop        stops it
//   orvanta-service uninstall   stops and removes it
// Exit code 0 on success, 1 on failure (also when an existing service cannot be pointed at
// this folder, and after an exception, whose reason is printed), 2 for any other single
// argument, 3 when "install" refuses a folder that others than administrators can change.
// Any other number of arguments hands the process to the Service Control Manager.
//
// Threads: the main thread runs the dispatcher and serviceControlHandler, which only
// reports a status, queues logoffs and sets events; serviceMain's thread runs the pipe
// server and every request.

#include "common/win.h"
#include "service/connection.h"
#include "service/install_folder.h"
#include "service/pipe_server.h"
#include "service/updater.h"

#include <aclapi.h>
#include <sddl.h>
#include <windows.h>
#include <wtsapi32.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

using namespace orvanta;
using namespace orvanta::service;

namespace {

constexpr wchar_t serviceName[] = L"OrvantaVPN";
constexpr wchar_t serviceDisplayName[] = L"Orvanta VPN";
constexpr wchar_t serviceDescription[] = L"Connects Orvanta VPN in the \"all traffic\" mode (TUN).";
// SYSTEM runs it; administrators also change, delete and secure it; authenticated users
// may query and start it (the client starts it without elevation) but not stop or change it.
constexpr wchar_t serviceSecurity[] =
    L"D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)(A;;CCLCSWRPLOCRRC;;;AU)";
constexpr wchar_t quitEventName[] = L"Global\\OrvantaVPN.Quit";
// Authenticated users may only wait on the quit event.
constexpr wchar_t quitEventSecurity[] = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100000;;;AU)";

constexpr DWORD pendingWaitHintMs = 10'000;
// The longest a stop can take: the request being served may be a connect, which holds the
// pipe thread for up to coreReadyTimeoutMs with a core stop before and after it, and the
// shutdown stops the core once more. The rest is room for the adapter and the updater.
constexpr DWORD longestStopMs = coreReadyTimeoutMs + 3 * CoreProcess::stopWaitMs + 25'000;
constexpr DWORD stopPollIntervalMs = 200;
constexpr int stopPollCount = longestStopMs / stopPollIntervalMs;
constexpr DWORD failureResetSeconds = 86'400;
constexpr int unsafeFolderExitCode = 3;

// Service-specific exit codes of a stop that nothing asked for, so that the restart rules
// act on it.
constexpr DWORD exitStartFailed = 1;      // a wait failed: an event or the pipe's descriptor
constexpr DWORD exitQuitEventTaken = 2;   // the quit event exists and is not ours
constexpr DWORD exitUnexpectedError = 3;  // an exception reached the service's thread

class ServiceHandle {
public:
    explicit ServiceHandle(SC_HANDLE handle) : handle_(handle) {}
    ~ServiceHandle() { reset(nullptr); }
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;

    SC_HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void reset(SC_HANDLE handle) {
        if (handle_)
            CloseServiceHandle(handle_);
        handle_ = handle;
    }

private:
    SC_HANDLE handle_;
};

struct LocalFreeDeleter {
    void operator()(void* memory) const { LocalFree(memory); }
};
using SecurityDescriptor = std::unique_ptr<void, LocalFreeDeleter>;

SecurityDescriptor securityFromSddl(const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return nullptr;
    return SecurityDescriptor(descriptor);
}

// The program's static objects, built in this order and destroyed in reverse.
UniqueHandle stopEvent;
Updater updater;
ConnectionController controller(updater, moduleDirectory() + L"\\core");
UniqueHandle quitEvent;
UniqueHandle sessionEvent;

std::mutex statusMutex;
SERVICE_STATUS serviceStatus{};
SERVICE_STATUS_HANDLE statusHandle = nullptr;

// `exitCode` is a service-specific code (0: none), reported only with the stopped state.
void reportStatus(DWORD state, DWORD controlsAccepted, DWORD waitHintMs, DWORD exitCode = 0) {
    std::lock_guard lock(statusMutex);
    serviceStatus.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    serviceStatus.dwCurrentState = state;
    serviceStatus.dwControlsAccepted = controlsAccepted;
    serviceStatus.dwWin32ExitCode = exitCode == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    serviceStatus.dwServiceSpecificExitCode = exitCode;
    serviceStatus.dwCheckPoint = 0;
    serviceStatus.dwWaitHint = waitHintMs;
    SetServiceStatus(statusHandle, &serviceStatus);
}

// The "install" verb; true when it failed. A service that exists but cannot be pointed at
// this folder is a failure that says so: it would go on running an older, perhaps
// user-writable, folder as SYSTEM.
bool registerService() {
    ServiceHandle manager(
        OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
    if (!manager)
        return true;
    const std::wstring executable = L"\"" + moduleDirectory() + L"\\orvanta-service.exe\"";
    ServiceHandle service(
        CreateServiceW(manager.get(), serviceName, serviceDisplayName, SERVICE_ALL_ACCESS,
                       SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                       executable.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    if (!service) {
        if (GetLastError() != ERROR_SERVICE_EXISTS)
            return true;
        service.reset(OpenServiceW(manager.get(), serviceName, SERVICE_ALL_ACCESS));
        if (!service)
            return true;
        if (!ChangeServiceConfigW(service.get(), SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                  SERVICE_ERROR_NORMAL, executable.c_str(), nullptr, nullptr,
                                  nullptr, nullptr, nullptr, serviceDisplayName)) {
            std::fwprintf(stderr,
                          L"orvanta-service: not installed: the existing service could not be "
                          L"pointed at %ls (Windows error %lu); it still runs the program it "
                          L"was installed from.\n",
                          executable.c_str(), GetLastError());
            return true;
        }
    }

    std::wstring description = serviceDescription;
    SERVICE_DESCRIPTIONW describe{description.data()};
    ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &describe);
    SC_ACTION restarts[3] = {
        {SC_ACTION_RESTART, 5'000}, {SC_ACTION_RESTART, 5'000}, {SC_ACTION_RESTART, 30'000}};
    // Empty texts, not null: null keeps whatever reboot message and command a service of
    // this name had before.
    wchar_t noText[] = L"";
    SERVICE_FAILURE_ACTIONSW failureActions{failureResetSeconds, noText, noText, 3, restarts};
    ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS, &failureActions);
    // A stop with an error code counts as a failure too, not only a crash.
    SERVICE_FAILURE_ACTIONS_FLAG onErrorStops{TRUE};
    ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &onErrorStops);

    bool failed = false;
    SecurityDescriptor security = securityFromSddl(serviceSecurity);
    if (!security ||
        !SetServiceObjectSecurity(service.get(), DACL_SECURITY_INFORMATION, security.get()))
        failed = true;
    if (!StartServiceW(service.get(), 0, nullptr) &&
        GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
        failed = true;
    return failed;
}

// The "stop" and "uninstall" verbs: 0 or 1. Only a service that does not exist counts as
// nothing to stop; being refused access to it is a failure. A service still running after
// the longest stop it can need is not deleted.
int stopService(bool remove) {
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager)
        return 1;
    ServiceHandle service(
        OpenServiceW(manager.get(), serviceName, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
    if (!service)
        return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? 0 : 1;

    SERVICE_STATUS ignored{};
    ControlService(service.get(), SERVICE_CONTROL_STOP, &ignored);
    int result = 1;
    for (int poll = 0; poll < stopPollCount; ++poll) {
        SERVICE_STATUS_PROCESS status{};
        DWORD needed = 0;
        if (!QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO,
                                  reinterpret_cast<BYTE*>(&status), sizeof status, &needed))
            break;
        if (status.dwCurrentState == SERVICE_STOPPED) {
            result = 0;
            break;
        }
        Sleep(stopPollIntervalMs);
    }
    if (remove && result == 0 && !DeleteService(service.get()) &&
        GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE)
        result = 1;
    return result;
}

DWORD answerControl(DWORD control, DWORD eventType, void* eventData) {
    switch (control) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_SHUTDOWN:
            reportStatus(SERVICE_STOP_PENDING, 0, pendingWaitHintMs);
            SetEvent(stopEvent.get());
            return NO_ERROR;
        case SERVICE_CONTROL_SESSIONCHANGE:
            if (eventType == WTS_SESSION_LOGOFF && eventData != nullptr) {
                controller.queueLogoff(
                    static_cast<const WTSSESSION_NOTIFICATION*>(eventData)->dwSessionId);
                SetEvent(sessionEvent.get());
            }
            return NO_ERROR;
        case SERVICE_CONTROL_INTERROGATE:
            return NO_ERROR;
        default:
            return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

DWORD WINAPI serviceControlHandler(DWORD control, DWORD eventType, void* eventData, void*) {
    // The dispatcher's thread is the process's main thread: an exception leaving it (no
    // memory to queue a logoff) would end the service. A logoff that could not be queued
    // is lost; a stop is still carried out.
    try {
        return answerControl(control, eventType, eventData);
    } catch (...) {
        if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN)
            SetEvent(stopEvent.get());
        return NO_ERROR;
    }
}

// The owner and access list of a kernel object as SDDL text; empty when unreadable.
std::wstring securityText(HANDLE object) {
    constexpr SECURITY_INFORMATION parts = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, parts, nullptr, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return L"";
    SecurityDescriptor owned(descriptor);
    wchar_t* text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, parts,
                                                              &text, nullptr))
        return L"";
    std::wstring result = text;
    LocalFree(text);
    return result;
}

enum class QuitEvent { ours, none, taken };

// Creates the quit event, or opens the one a previous run left (a client may still hold
// it). Another user may have created it first, with an access list of their own, to set
// or hold it: an event whose owner and access list differ from what ours would get (an
// unnamed event made alike shows that) is not used.
QuitEvent createQuitEvent() {
    SecurityDescriptor security = securityFromSddl(quitEventSecurity);
    if (!security)
        return QuitEvent::none;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security.get(), FALSE};
    quitEvent.reset(CreateEventW(&attributes, TRUE, FALSE, quitEventName));
    if (!quitEvent)
        return GetLastError() == ERROR_ACCESS_DENIED ? QuitEvent::taken : QuitEvent::none;
    if (GetLastError() != ERROR_ALREADY_EXISTS)
        return QuitEvent::ours;
    UniqueHandle likeOurs(CreateEventW(&attributes, TRUE, FALSE, nullptr));
    const std::wstring found = securityText(quitEvent.get());
    if (!likeOurs || found.empty() || found != securityText(likeOurs.get())) {
        quitEvent.reset();
        return QuitEvent::taken;
    }
    return QuitEvent::ours;
}

// serviceMain's work; the exit code to report with the stopped state.
DWORD runService() {
    stopEvent.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    sessionEvent.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (createQuitEvent() == QuitEvent::taken)
        return exitQuitEventTaken;
    // A quit signal left over from an update run before this start is cleared.
    if (quitEvent)
        ResetEvent(quitEvent.get());
    reportStatus(SERVICE_RUNNING,
                 SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_SESSIONCHANGE, 0);

    updater.start(controller.updaterHooks(), quitEvent.get());
    updater.resumeAfterInstall();

    // Without its descriptor the pipe is not served at all: an unsecured pipe would let
    // anyone drive the connection.
    bool askedToStop = false;
    if (SecurityDescriptor security = securityFromSddl(servicePipeSecurity)) {
        PipeServerSettings settings;
        settings.security = security.get();
        settings.stopEvent = stopEvent.get();
        settings.sessionEvent = sessionEvent.get();
        askedToStop = runPipeServer(controller, settings);
    }

    updater.stop();
    controller.shutdown();
    return askedToStop ? 0 : exitStartFailed;
}

void WINAPI serviceMain(DWORD, wchar_t**) {
    statusHandle = RegisterServiceCtrlHandlerExW(serviceName, serviceControlHandler, nullptr);
    if (!statusHandle)
        return;
    reportStatus(SERVICE_START_PENDING, 0, pendingWaitHintMs);
    DWORD exitCode = exitUnexpectedError;
    try {
        exitCode = runService();
    } catch (...) {
        // Nothing may end the process under the service manager's feet: the connection is
        // torn down as on a stop, and the error code lets the restart rules act.
        try {
            updater.stop();
            controller.shutdown();
        } catch (...) {
        }
    }
    reportStatus(SERVICE_STOPPED, 0, 0, exitCode);
}

// DLLs are loaded only from the system folder and the program's own folder, never from
// the current folder or PATH. Windows 7 without the update that added the call keeps its
// default order.
void restrictDllSearch() {
    using SetDirectories = BOOL(WINAPI*)(DWORD);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto setDirectories = kernel == nullptr
                              ? nullptr
                              : reinterpret_cast<SetDirectories>(reinterpret_cast<void*>(
                                    GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (setDirectories != nullptr)
        setDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
}

// The verb named on the command line, or the dispatcher with any other number of
// arguments; the process's exit code.
int runCommandLine(int argc, wchar_t** argv) {
    if (argc == 2) {
        const std::wstring_view verb = argv[1];
        if (verb == L"stop")
            return stopService(false);
        if (verb == L"uninstall")
            return stopService(true);
        if (verb == L"install") {
            if (!isSafeServiceFolder(moduleDirectory())) {
                std::fwprintf(stderr,
                              L"orvanta-service: not installed: users other than SYSTEM, "
                              L"Administrators and TrustedInstaller can change \"%ls\" or its "
                              L"\"core\" folder, and the service would run what they put "
                              L"there. Install it under Program Files.\n",
                              moduleDirectory().c_str());
                return unsafeFolderExitCode;
            }
            return registerService() ? 1 : 0;
        }
        return 2;
    }
    SERVICE_TABLE_ENTRYW dispatchTable[] = {{const_cast<wchar_t*>(serviceName), serviceMain},
                                            {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(dispatchTable) ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // An exception left to the runtime ends in its abort, whose exit code is the one an
    // unsafe folder gives: the client would send the user to Program Files for no reason.
    try {
        restrictDllSearch();
        return runCommandLine(argc, argv);
    } catch (const std::exception& error) {
        std::fwprintf(stderr, L"orvanta-service: failed: %hs\n", error.what());
    } catch (...) {
        std::fwprintf(stderr, L"orvanta-service: failed: an unexpected error\n");
    }
    return 1;
}
