#pragma once

// Windows only: counts a system call made by the code under test, where the call itself
// is what a test must see (an EndPaint that a fault skips leaves nothing else behind).
// For as long as the object lives, this program's import of the function is replaced by
// the caller's, which may forward to `original()`.

namespace orvanta::test {

class ImportHook {
public:
    // `module` names the DLL as the program imports it ("user32.dll", any letter case).
    // Nothing is replaced when the program does not import the function: see installed().
    ImportHook(const char* module, const char* function, void* replacement);
    ~ImportHook();
    ImportHook(const ImportHook&) = delete;
    ImportHook& operator=(const ImportHook&) = delete;

    bool installed() const { return slot != nullptr; }
    // The function the import pointed to before.
    void* original() const { return saved; }

private:
    void** slot = nullptr;
    void* saved = nullptr;
};

}  // namespace orvanta::test
