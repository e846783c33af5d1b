// A main window over fake workers, on the Add screen, for window_input.sh to drive with
// xdotool as a person would. Arguments: the interface language code and a folder; every
// 200 ms the window's state goes to "state.txt" there, one "key=value" per line: the link
// edit's text, whether the wheel scrolled, maximized and minimized. Ends with 0 when the
// window quits.

#include <windows.h>

#include <gtest/gtest.h>
#include <objbase.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "client/app/main_window.h"
#include "subscriptions/shutdown.h"
#include "tests/client/app/app_fakes.h"

namespace {

orvanta::app::MainWindow* shown = nullptr;
std::wstring stateFile;

void CALLBACK writeState(HWND, UINT, UINT_PTR, DWORD) {
    std::ofstream out(std::filesystem::path(stateFile + L".tmp"),
                      std::ios::binary | std::ios::trunc);
    out << "link=" << shown->linkEditText() << "\n"
        << "wheel=" << (shown->app->scrollbarUntil > 0 ? 1 : 0) << "\n"
        << "maximized=" << (IsZoomed(shown->hwnd) ? 1 : 0) << "\n"
        << "minimized=" << (IsIconic(shown->hwnd) ? 1 : 0) << "\n";
    RECT edit{};
    GetWindowRect(shown->linkEdit, &edit);
    MapWindowPoints(HWND_DESKTOP, shown->hwnd, reinterpret_cast<POINT*>(&edit), 2);
    RECT client{};
    GetClientRect(shown->hwnd, &client);
    out << "edit=" << edit.left << "," << edit.top << "," << edit.right << "," << edit.bottom
        << " of " << client.right << "x" << client.bottom << "\n";
    out.close();
    MoveFileExW((stateFile + L".tmp").c_str(), stateFile.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    using namespace orvanta;
    if (argc < 3) {
        return 2;
    }
    stateFile = std::wstring(argv[2]) + L"\\state.txt";
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, app::placementKey, app::placementValue);

    auto log = std::make_shared<ui::test::WorkerLog>();
    ui::test::StoredData stored;
    stored.settings.language = wideToUtf8(argv[1]);
    stored.settings.trayOnClose = false;
    app::MainWindow window;
    if (!window.renderer.init() || !window.create(GetModuleHandleW(nullptr))) {
        return 1;
    }
    ui::AppServices services;
    services.service = std::make_unique<ui::test::FakeConnection>(log);
    services.pinger = std::make_unique<ui::test::FakePinger>(log);
    services.updates = std::make_unique<ui::test::FakeUpdates>(log);
    services.store = std::make_unique<ui::test::FakeStore>(stored, log);
    services.installer = std::make_unique<ui::test::FakeInstaller>(log);
    window.attach(std::make_unique<ui::App>(window, std::move(services)));
    window.prepare(false);
    window.app->setScreen(ui::App::Screen::Add);
    shown = &window;
    SetTimer(nullptr, 0, 200, writeState);

    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
