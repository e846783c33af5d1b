#pragma once

// The App's services in the program (Windows only): the real workers posting to the main
// window, the data files of the user's profile, the elevated installation and the system
// clock.

#include <windows.h>

#include <memory>

#include "client/app/app_services.h"

namespace orvanta::ui {

// The connection worker and the latency meter report to `window` with
// serviceEventMessage and pingResultsMessage; the installation reports with
// serviceInstalledMessage. The update worker is built apart and handed in.
AppServices windowsAppServices(HWND window, std::unique_ptr<UpdateWorker> updates);

}  // namespace orvanta::ui
