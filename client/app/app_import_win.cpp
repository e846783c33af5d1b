#include "client/app/app_import_win.h"

#include "client/app/app_services.h"

namespace orvanta::ui {

ImportPoster importResultPoster(HWND window) {
    return [window](std::unique_ptr<ImportResult> result) {
        // A null window would post to the importing thread's own queue, which nobody reads.
        if (window != nullptr &&
            PostMessageW(window, importResultMessage, 0, reinterpret_cast<LPARAM>(result.get())))
            result.release();
    };
}

}  // namespace orvanta::ui
