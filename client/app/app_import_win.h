#pragma once

// The program's delivery of import results (Windows only): the record is posted to the
// main window with importResultMessage, whose window procedure hands it to
// App::onImportResult as a std::unique_ptr<ImportResult>.

#include <windows.h>

#include "client/app/app_import.h"

namespace orvanta::ui {

// Posts each result to `window`; a result that cannot be posted (the window is gone) is
// freed at once.
ImportPoster importResultPoster(HWND window);

}  // namespace orvanta::ui
