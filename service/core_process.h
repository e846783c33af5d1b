#pragma once

// The Xray core as a child process of the service (Windows only).
//
// What the core is given: the command line "\"<core>\xray.exe\" run -format json -c stdin:",
// the configuration as UTF-8 JSON on standard input followed by end of file, the service's
// environment without any variable whose name starts with "XRAY_" (any case) plus
// "XRAY_LOCATION_ASSET=<core>", the core folder as current directory, and one pipe for
// both standard output and standard error. The core counts as ready once it prints a line
// holding both "core: Xray" and " started". The core, and every process it starts, lives
// in a job object that ends them all with the job.
//
// Threads: every operation is called on the service's pipe thread with the connection lock
// held. Each start runs one output reader thread, which shares only the log (under
// logMutex) and the ready event with the caller.

#include "common/win.h"

#include <windows.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvanta::service {

class CoreProcess {
public:
    // The most recent output lines that are kept, oldest first.
    static constexpr size_t maxLogLines = 60;
    // An unfinished line longer than this is discarded.
    static constexpr size_t maxLineBytes = 65'536;
    // How long the core may take to read its whole configuration before it is ended and
    // the start fails; the same bound as the controller's ready wait.
    static constexpr int32_t inputTimeoutMs = 20'000;
    // How long stop waits for the ended core to be gone.
    static constexpr DWORD stopWaitMs = 5'000;

    CoreProcess() = default;
    CoreProcess(const CoreProcess&) = delete;
    CoreProcess& operator=(const CoreProcess&) = delete;
    // Runs stop.
    ~CoreProcess();

    // Ends any earlier core, then starts "<coreFolder>\xray.exe" suspended inside a new
    // job, starts the output reader, resumes the core and writes configText to its input.
    // coreFolder has no trailing separator. Returns "" on success, else an error word:
    //   "core_missing"        the executable's attributes cannot be read
    //   "pipe"                an anonymous pipe cannot be created
    //   "attributes"          the process attribute list cannot be initialised
    //   "start_failed:<code>" CreateProcessW failed with that Windows error code
    //   "thread"              the output reader's thread could not start
    //   "input_timeout"       the core did not take its whole input within
    //                         writeTimeoutMs; it has been ended (its log is kept)
    // A core that ends or closes its input before reading everything is no error here:
    // waitReady then returns false. After any failure no core runs.
    std::string start(const std::wstring& coreFolder, const std::string& configText,
                      int32_t writeTimeoutMs = inputTimeoutMs);

    // Ends the core and every process of its job, joins the reader and releases the
    // handles. The log stays; the next start empties it. Does nothing when idle.
    void stop();

    // Waits at most timeoutMs for the ready line. True only when it was seen; false at
    // once without a core, and false when the core ends first or the wait times out.
    bool waitReady(int32_t timeoutMs);

    // True while a core is held and has not ended.
    bool isRunning() const;

    // A copy of the kept output lines, oldest first (at most maxLogLines).
    std::vector<std::string> copyLog() const;

    // The running core's process; null when there is none. The pipe server duplicates it
    // (SYNCHRONIZE) under the connection lock to watch for an unexpected exit; it is
    // never to be closed or replaced from outside.
    HANDLE process = nullptr;

private:
    // Writes the configuration on a thread of its own; false when the core did not take
    // it all within timeoutMs (the core is ended then) or no writer could start.
    bool writeInput(UniqueHandle input, const std::string& configText, int32_t timeoutMs);
    // The reader thread's body: owns and closes outputRead.
    void readOutput(HANDLE outputRead);
    void readLines(HANDLE outputRead);

    HANDLE job = nullptr;         // null when there is none or the assignment failed
    HANDLE readyEvent = nullptr;  // manual reset, set by the reader on the ready line
    std::thread reader;
    mutable std::mutex logMutex;
    std::deque<std::string> log;  // guarded by logMutex
};

}  // namespace orvanta::service
