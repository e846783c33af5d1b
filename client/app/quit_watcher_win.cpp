/*
 * Waits on the named quit event and a private stop event together, so the thread ends either by
 * posting its one message or on the destructor's signal.
 */
#include "client/app/quit_watcher.h"

namespace orvanta::app {
namespace {

constexpr DWORD quitEventRetryMs = 3000;

}  // namespace

QuitWatcher::QuitWatcher(HWND window, UINT message, const wchar_t* eventName)
    : window_(window),
      message_(message),
      eventName_(eventName),
      stopEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    // Without its stop event the thread could never be joined: watch nothing then.
    if (stopEvent_) {
        thread_ = std::thread([this] { run(); });
    }
}

QuitWatcher::~QuitWatcher() {
    if (thread_.joinable()) {
        SetEvent(stopEvent_.get());
        thread_.join();
    }
}

void QuitWatcher::run() {
    while (true) {
        const UniqueHandle quitEvent(OpenEventW(SYNCHRONIZE, FALSE, eventName_));
        if (quitEvent) {
            // The quit event comes first: with both set, the lowest index wins and the message is
            // still posted.
            const HANDLE events[] = {quitEvent.get(), stopEvent_.get()};
            const DWORD woken = WaitForMultipleObjects(2, events, FALSE, INFINITE);
            if (woken == WAIT_OBJECT_0) {
                PostMessageW(window_, message_, 0, 0);
            }
            return;
        }
        // The pause waits on the stop event, so destruction cuts it short.
        if (WaitForSingleObject(stopEvent_.get(), quitEventRetryMs) != WAIT_TIMEOUT) {
            return;
        }
    }
}

}  // namespace orvanta::app
