#include "service/core_process.h"

#include "common/win.h"
#include "service/tun_adapter.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <string_view>

namespace orvanta::service {

namespace {

constexpr DWORD readBlockBytes = 4096;
constexpr size_t maxWriteBytes = 1'048'576;
constexpr DWORD stopWaitMs = 5000;

bool isHeld(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

void release(HANDLE& handle) {
    closeHandleIfValid(handle);
    handle = nullptr;
}

class AttributeList {
public:
    explicit AttributeList(size_t bytes) : storage(bytes) {}
    AttributeList(const AttributeList&) = delete;
    AttributeList& operator=(const AttributeList&) = delete;
    ~AttributeList() {
        if (initialised)
            DeleteProcThreadAttributeList(get());
    }

    LPPROC_THREAD_ATTRIBUTE_LIST get() {
        return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    }

    bool initialised = false;

private:
    std::vector<char> storage;
};

// The service's environment without any XRAY_ variable, plus the core's asset folder.
std::wstring coreEnvironment(const std::wstring& coreFolder) {
    std::wstring block;
    if (wchar_t* environment = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = environment; *entry; entry += wcslen(entry) + 1)
            if (_wcsnicmp(entry, L"XRAY_", 5) != 0)
                block.append(entry).push_back(L'\0');
        FreeEnvironmentStringsW(environment);
    }
    block.append(L"XRAY_LOCATION_ASSET=").append(coreFolder).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

// Writes the whole text, in pieces the pipe takes, until done or the first failure.
void writeAll(HANDLE input, std::string_view text) {
    while (!text.empty()) {
        DWORD written = 0;
        DWORD piece = static_cast<DWORD>(std::min(text.size(), maxWriteBytes));
        if (!WriteFile(input, text.data(), piece, &written, nullptr))
            return;
        text.remove_prefix(written);
    }
}

bool isReadyLine(std::string_view line) {
    return line.find("core: Xray") != std::string_view::npos &&
           line.find(" started") != std::string_view::npos;
}

}  // namespace

CoreProcess::~CoreProcess() {
    stop();
}

std::string CoreProcess::start(const std::wstring& coreFolder, const std::string& configText,
                               int32_t writeTimeoutMs) {
    stop();

    const std::wstring executable = coreFolder + L"\\xray.exe";
    if (GetFileAttributesW(executable.c_str()) == INVALID_FILE_ATTRIBUTES)
        return "core_missing";

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    UniqueHandle inputRead, inputWrite, outputRead, outputWrite;
    if (!CreatePipe(inputRead.put(), inputWrite.put(), &inheritable, 0))
        return "pipe";
    if (!CreatePipe(outputRead.put(), outputWrite.put(), &inheritable, 0))
        return "pipe";
    SetHandleInformation(inputWrite.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outputRead.get(), HANDLE_FLAG_INHERIT, 0);

    // Only the core's two pipe ends may be inherited, whatever else this process holds.
    SIZE_T listBytes = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listBytes);
    AttributeList attributes(listBytes);
    if (!InitializeProcThreadAttributeList(attributes.get(), 1, 0, &listBytes))
        return "attributes";
    attributes.initialised = true;
    HANDLE inherited[2] = {inputRead.get(), outputWrite.get()};
    if (!UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                   inherited, sizeof inherited, nullptr, nullptr))
        return "attributes";

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = inputRead.get();
    startup.StartupInfo.hStdOutput = outputWrite.get();
    startup.StartupInfo.hStdError = outputWrite.get();
    startup.lpAttributeList = attributes.get();

    std::wstring commandLine = L"\"" + executable + L"\" run -format json -c stdin:";
    std::wstring environment = coreEnvironment(coreFolder);
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT |
                            EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW,
                        environment.data(), coreFolder.c_str(), &startup.StartupInfo, &created)) {
        DWORD code = GetLastError();
        return errorWithCode("start_failed", code);
    }

    process = created.hProcess;
    UniqueHandle mainThread(created.hThread);
    inputRead.reset();
    outputWrite.reset();

    job = CreateJobObjectW(nullptr, nullptr);
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        if (!AssignProcessToJobObject(job, process))
            release(job);
    }

    {
        std::lock_guard lock(logMutex);
        log.clear();
    }
    release(readyEvent);
    readyEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    // The core may print before it has read all of its input, so the reader starts
    // before we write: a full output pipe must never stall the configuration write.
    reader = std::thread(&CoreProcess::readOutput, this, outputRead.release());
    ResumeThread(mainThread.get());

    // A core that never reads would block the write, and with it the connection lock,
    // for good; a bounded wait ends such a core instead.
    std::packaged_task<void()> write([&] { writeAll(inputWrite.get(), configText); });
    std::future<void> written = write.get_future();
    std::thread writer(std::move(write));
    bool inputTaken = written.wait_for(std::chrono::milliseconds(std::max(writeTimeoutMs, 0))) ==
                      std::future_status::ready;
    if (!inputTaken) {
        // Ending the core closes the pipe's read end, which fails the pending write.
        if (job)
            TerminateJobObject(job, 0);
        TerminateProcess(process, 0);
    }
    writer.join();
    inputWrite.reset();
    if (!inputTaken) {
        stop();
        return "input_timeout";
    }
    return "";
}

void CoreProcess::readOutput(HANDLE outputRead) {
    UniqueHandle owned(outputRead);
    std::string pending;
    char block[readBlockBytes];
    DWORD count = 0;
    while (ReadFile(outputRead, block, readBlockBytes, &count, nullptr) && count > 0) {
        pending.append(block, count);
        size_t lineStart = 0;
        for (size_t lineFeed; (lineFeed = pending.find('\n', lineStart)) != std::string::npos;
             lineStart = lineFeed + 1) {
            std::string line = pending.substr(lineStart, lineFeed - lineStart);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (isReadyLine(line))
                SetEvent(readyEvent);
            std::lock_guard lock(logMutex);
            log.push_back(std::move(line));
            if (log.size() > maxLogLines)
                log.pop_front();
        }
        pending.erase(0, lineStart);
        if (pending.size() > maxLineBytes)
            pending.clear();
    }
}

void CoreProcess::stop() {
    if (isHeld(process)) {
        TerminateProcess(process, 0);
        WaitForSingleObject(process, stopWaitMs);
    }
    // A process the core started may still hold the output pipe; the reader only ends
    // once every holder is gone, so the whole job is ended before the join.
    if (isHeld(job))
        TerminateJobObject(job, 0);
    if (reader.joinable())
        reader.join();
    release(process);
    release(job);
    release(readyEvent);
}

bool CoreProcess::waitReady(int32_t timeoutMs) {
    if (!isHeld(process))
        return false;
    // The ready event comes first, so it wins when the core has printed and ended.
    HANDLE handles[2] = {readyEvent, process};
    return WaitForMultipleObjects(2, handles, FALSE, static_cast<DWORD>(std::max(timeoutMs, 0))) ==
           WAIT_OBJECT_0;
}

bool CoreProcess::isRunning() const {
    return isHeld(process) && WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
}

std::vector<std::string> CoreProcess::copyLog() const {
    std::lock_guard lock(logMutex);
    return {log.begin(), log.end()};
}

}  // namespace orvanta::service
