#include "tests/support/stand_ins.h"

#include "common/win.h"
#include "service/install_folder.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace orvanta::test {

void setStandInMode(const std::wstring& mode) {
    SetEnvironmentVariableW(L"ORVANTA_STAND_IN", mode.c_str());
}

namespace {

std::wstring programFilesOrTemporary() {
    const std::wstring programFiles = service::programFilesFolder();
    return programFiles.empty() ? std::filesystem::temp_directory_path().wstring() : programFiles;
}

}  // namespace

StandInFolder::StandInFolder() : StandInFolder(programFilesOrTemporary()) {}

StandInFolder::StandInFolder(const std::wstring& baseFolder) {
    static std::atomic<int> made{0};
    const std::filesystem::path base(baseFolder);
    std::filesystem::path madePath =
        base / ("orvanta-core-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(made++) + "-" + randomHex(4));
    std::filesystem::create_directories(madePath);
    folder = madePath.wstring();
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/'))
        folder.pop_back();
}

StandInFolder::~StandInFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

void StandInFolder::add(const std::wstring& standIn) const {
    std::filesystem::path source = moduleDirectory() + L"\\stand-ins\\" + standIn;
    if (!std::filesystem::copy_file(source, std::filesystem::path(folder) / source.filename(),
                                    std::filesystem::copy_options::overwrite_existing))
        throw std::runtime_error("cannot copy stand-in " + source.string());
}

std::string StandInFolder::read(const std::wstring& name) const {
    std::ifstream file(std::filesystem::path(folder) / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace orvanta::test
