// Test helper: writes moduleDirectory() of this program, as UTF-8, to the file named by
// its one argument, so a test can see the result for an executable placed anywhere.
#include "common/win.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        return 2;
    }
    const std::string directory = orvanta::wideToUtf8(orvanta::moduleDirectory());
    orvanta::UniqueHandle file(CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!file || !WriteFile(file.get(), directory.data(), static_cast<DWORD>(directory.size()),
                            &written, nullptr)) {
        return 1;
    }
    return 0;
}
