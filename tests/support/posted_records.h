#pragma once

// Windows only: a message-only window that takes the records a worker posts to the main
// window, as the main window would: each record of the message is copied out and freed.

#include <windows.h>

#include <chrono>
#include <memory>
#include <vector>

namespace orvanta::test {

template <typename Record>
class PostedRecords {
public:
    // Collects the records posted with `message`, on the thread that creates the object.
    explicit PostedRecords(UINT message)
        : message(message),
          window(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                 nullptr)) {}
    ~PostedRecords() {
        pumpFor(std::chrono::milliseconds(0));
        DestroyWindow(window);
    }
    PostedRecords(const PostedRecords&) = delete;
    PostedRecords& operator=(const PostedRecords&) = delete;

    HWND handle() const { return window; }

    // Takes what is posted for `wait`.
    void pumpFor(std::chrono::milliseconds wait) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        do {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, pumpSliceMs, QS_ALLINPUT);
            MSG posted;
            while (PeekMessageW(&posted, window, 0, 0, PM_REMOVE)) {
                if (posted.message == message) {
                    std::unique_ptr<Record> record(reinterpret_cast<Record*>(posted.lParam));
                    records.push_back(*record);
                }
            }
        } while (std::chrono::steady_clock::now() < deadline);
    }

    // Takes what is posted until the first record that `matches` at index `from` or later
    // has arrived; its index, or -1 when none came within `bound`.
    template <typename Matches>
    int waitUntil(Matches matches, std::chrono::milliseconds bound, size_t from = 0) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            for (size_t i = from; i < records.size(); ++i) {
                if (matches(records[i]))
                    return static_cast<int>(i);
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return -1;
            pumpFor(std::chrono::milliseconds(pumpSliceMs));
        }
    }

    // Takes what is posted until `count` records have arrived or `bound` has passed.
    bool waitFor(size_t count, std::chrono::milliseconds bound) {
        return count == 0 || waitUntil([](const Record&) { return true; }, bound, count - 1) >= 0;
    }

    std::vector<Record> records;

private:
    static constexpr DWORD pumpSliceMs = 20;

    UINT message;
    HWND window;
};

}  // namespace orvanta::test
