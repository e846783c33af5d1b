#pragma once

// The thread of the elevated service installation (Windows only). Declared apart from
// service_install.h so that the portable decision needs no Windows header.

#include <windows.h>

namespace orvanta {

// Installs the service from the program beside the client, then posts WM_APP+4 to
// `window` with the ServiceInstallOutcome in wParam (failed for a refused path, a
// declined prompt, a missing file, a failure or no end within a minute). Runs on a
// detached thread; a result that arrives after the window is gone is lost.
void installServiceThread(HWND window);

}  // namespace orvanta
