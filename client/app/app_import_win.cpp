#include "client/app/app_import_win.h"

#include "client/app/app_services.h"

namespace orvanta::ui {

ImportPoster importResultPoster(HWND window) {
    return [window](std::unique_ptr<ImportResult> result) {
        if (PostMessageW(window, importResultMessage, 0, reinterpret_cast<LPARAM>(result.get())))
            result.release();
    };
}

}  // namespace orvanta::ui
