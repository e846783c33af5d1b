#pragma once

// Ends the client when the service announces that an installer is about to replace the
// program: a thread waits on the service's quit event and posts one message to the
// main window, which then quits as through the tray. Windows only.

#include <windows.h>

#include <thread>

#include "common/win.h"

namespace orvanta::app {

// Created by the service, set just before it runs an installer.
inline constexpr wchar_t quitEventName[] = L"Global\\OrvantaVPN.Quit";

class QuitWatcher {
public:
    // Starts the thread; `message` is posted to `window` (wParam and lParam 0) once the
    // quit event is set. The event is created by the service: while it does not exist
    // (no service, or not started yet) it is looked for again every 3 seconds. Tests
    // name an event of their own, apart from a service running beside them.
    QuitWatcher(HWND window, UINT message, const wchar_t* eventName = quitEventName);
    // Stops and joins the thread at once, wherever it is waiting.
    ~QuitWatcher();

    QuitWatcher(const QuitWatcher&) = delete;
    QuitWatcher& operator=(const QuitWatcher&) = delete;

private:
    void run();

    HWND window_;
    UINT message_;
    const wchar_t* eventName_;
    UniqueHandle stopEvent_;
    std::thread thread_;
};

}  // namespace orvanta::app
