// Linked only into the test build of the service (end_to_end_service, never installed by
// a release): its updates come from the loopback server of the test, signed with a key
// made at test time, as "test-update-source.txt" beside the program says (the manifest's
// address on the first line, the PEM public key after it). Without that file the
// service keeps its built-in address and key.

#include "common/win.h"
#include "tests/support/update_source_testing.h"

#include <cstdio>
#include <string>

namespace {

std::string readBesideProgram(const wchar_t* name) {
    std::string text;
    const std::wstring path = orvanta::moduleDirectory() + L"\\" + name;
    if (FILE* file = _wfopen(path.c_str(), L"rb")) {
        char buffer[4096];
        for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, count);
        std::fclose(file);
    }
    return text;
}

struct TestUpdateSource {
    TestUpdateSource() {
        const std::string text = readBesideProgram(L"test-update-source.txt");
        const size_t lineEnd = text.find('\n');
        if (lineEnd != std::string::npos)
            orvanta::service::useUpdateSourceForTests(text.substr(0, lineEnd),
                                                      text.substr(lineEnd + 1));
    }
};

// The service builds its updater while the program's statics are made: this one comes
// first.
__attribute__((init_priority(200))) const TestUpdateSource testUpdateSource;

}  // namespace
