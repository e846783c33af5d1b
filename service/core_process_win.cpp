#include "service/core_process.h"

#include "common/win.h"
#include "service/tun_adapter.h"

#include <pthread.h>
#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string_view>
#include <system_error>

namespace orvanta::service {

namespace {

constexpr DWORD readBlockBytes = 4096;
// How often a pipe read or write held open by a process outside the job is cancelled
// again, and for how long in all.
constexpr DWORD ioCancelRetryMs = 50;
constexpr DWORD ioCancelGiveUpMs = 5'000;
constexpr size_t maxWriteBytes = 1'048'576;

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

// Writes the whole text, in pieces the pipe takes, until done or the first failure (a
// cancelled write among them).
void writeAll(HANDLE input, std::string_view text) {
    while (!text.empty()) {
        DWORD written = 0;
        DWORD piece = static_cast<DWORD>(std::min(text.size(), maxWriteBytes));
        if (!WriteFile(input, text.data(), piece, &written, nullptr))
            return;
        text.remove_prefix(written);
    }
}

// Cancels the pending synchronous I/O of `thread` until the thread ends, for at most
// ioCancelGiveUpMs; true when it ended. A cancel may come between two of its calls, so
// it is repeated.
bool cancelIoUntilEnded(std::thread& thread) {
    const HANDLE handle = static_cast<HANDLE>(pthread_gethandle(thread.native_handle()));
    for (DWORD waited = 0; waited < ioCancelGiveUpMs; waited += ioCancelRetryMs) {
        if (WaitForSingleObject(handle, ioCancelRetryMs) == WAIT_OBJECT_0)
            return true;
        CancelSynchronousIo(handle);
    }
    return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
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
    // before we write: a full output pipe must never stall the configuration write. The
    // reader owns the pipe end only once its thread exists.
    try {
        reader = std::thread(&CoreProcess::readOutput, this, outputRead.get());
    } catch (const std::system_error&) {
        stop();
        return "thread";
    }
    outputRead.release();
    ResumeThread(mainThread.get());

    if (!writeInput(std::move(inputWrite), configText, writeTimeoutMs)) {
        stop();
        return "input_timeout";
    }
    return "";
}

bool CoreProcess::writeInput(UniqueHandle input, const std::string& configText, int32_t timeoutMs) {
    // What the writer thread uses; shared, so that a writer that cannot be stopped may be
    // left behind without anything it touches going away.
    struct InputWrite {
        UniqueHandle input;
        std::string text;
        std::promise<void> done;
    };
    auto shared = std::make_shared<InputWrite>();
    shared->input = std::move(input);
    shared->text = configText;
    std::future<void> written = shared->done.get_future();
    std::thread writer;
    try {
        writer = std::thread([shared] {
            writeAll(shared->input.get(), shared->text);
            shared->done.set_value();
        });
    } catch (const std::system_error&) {
        return false;
    }

    // A core that never reads would block the write, and with it the connection lock,
    // for good; a bounded wait ends such a core instead.
    if (written.wait_for(std::chrono::milliseconds(std::max(timeoutMs, 0))) ==
        std::future_status::ready) {
        writer.join();
        return true;
    }
    // Ending the core closes its end of the pipe, which fails the pending write. A process
    // the core started may hold that end too, and without a job (Windows 7 inside another
    // job) it lives on: the write is cancelled then.
    if (job)
        TerminateJobObject(job, 0);
    TerminateProcess(process, 0);
    if (cancelIoUntilEnded(writer)) {
        writer.join();
    } else {
        // Nothing could stop the write: the writer is left to end with its pipe.
        writer.detach();
    }
    return false;
}

void CoreProcess::readOutput(HANDLE outputRead) {
    UniqueHandle owned(outputRead);
    // Lines that cannot be kept (no memory) end the reading, not the service.
    try {
        readLines(outputRead);
    } catch (...) {
    }
}

void CoreProcess::readLines(HANDLE outputRead) {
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
    // once every holder is gone, so the whole job is ended before the join. Without a job
    // such a process lives on, and the reader's read is cancelled instead.
    if (isHeld(job))
        TerminateJobObject(job, 0);
    if (reader.joinable()) {
        if (!isHeld(job))
            cancelIoUntilEnded(reader);
        reader.join();
    }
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
