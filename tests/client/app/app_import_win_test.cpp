/*
 * Runs the import thread on a complete vless link and checks that its result arrives at a window
 * as a posted message, then hands the poster no window and a destroyed one.
 */
#include "client/app/app_import_win.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "client/app/app_services.h"
#include "tests/support/posted_records.h"

namespace orvanta::ui {
namespace {

TEST(ImportResultPoster, PostsTheThreadsResultToTheWindow) {
    test::PostedRecords<ImportResult> window(importResultMessage);
    ImportTask task;
    task.link =
        "vless://11111111-2222-3333-4444-555555555555@a.example.com:443"
        "?encryption=none&security=tls&type=tcp#Alpha";
    task.post = importResultPoster(window.handle());
    task.startedAt = 1'800'000'000;
    std::thread thread(importThread, task);
    thread.join();
    ASSERT_TRUE(window.waitFor(1, std::chrono::seconds(10)));
    const ImportResult& result = window.records[0];
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.refresh);
    ASSERT_EQ(result.subscription.profiles.size(), 1u);
    EXPECT_EQ(result.subscription.profiles[0].name, "Alpha");

    // No window, or one that is gone: the poster frees the record itself.
    importResultPoster(nullptr)(std::make_unique<ImportResult>());
    HWND gone =
        CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    DestroyWindow(gone);
    importResultPoster(gone)(std::make_unique<ImportResult>());
    // Posting to a null window puts the message in the calling thread's own queue, and a peek with
    // a null window sees that queue too. A poster that passed the null handle on would therefore
    // leave its message here.
    MSG stray;
    EXPECT_FALSE(
        PeekMessageW(&stray, nullptr, importResultMessage, importResultMessage, PM_REMOVE));
}

}  // namespace
}  // namespace orvanta::ui
