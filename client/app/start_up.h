#pragma once

// What a start of the client asks for: the flags and link of its command line, and the
// one message by which a second start hands its request to the client already running
// in the session. Portable: texts are UTF-16 units, as Windows hands them over.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::app {

// The flags compare case-sensitively; the link's scheme does not.
struct StartRequest {
    bool autostart = false;  // "--autostart", or "--auto": the hidden-start rule applies
    bool connect = false;    // "--connect": connect once started
    bool byService = false;  // "--auto": the service started us after an update
    std::u16string link;     // the first "orvanta:" argument; empty when none
};

// A link argument is 8 to 8192 UTF-16 units long. The receiving side of a hand-off
// accepts exactly the same links, so nothing a second start sends is dropped.
inline constexpr std::size_t minLinkUnits = 8;
inline constexpr std::size_t maxLinkUnits = 8192;

// What the App's start is given for a request: connect once started, and arm the notice
// of an installed update (the service starts the client with "--auto" after one).
struct AppStartFlags {
    bool connect = false;
    bool updated = false;
};
AppStartFlags appStartFlags(const StartRequest& request);

// Reads the arguments of a command line as CommandLineToArgvW splits it; argument 0
// (the program) is skipped. The first match wins for each argument; "--updated" and
// everything else unknown is ignored, and only the first link-shaped argument counts.
StartRequest parseCommandLine(const std::vector<std::u16string>& arguments);

// True when `text` begins with "orvanta:" in any letter case.
bool isOwnLink(std::u16string_view text);

// The hand-off is one WM_COPYDATA whose dwData is a four-character code, the first
// character in the most significant byte.
constexpr std::uint32_t fourCharCode(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d));
}
inline constexpr std::uint32_t handOffShow = fourCharCode('O', 'S', 'H', 'O');
inline constexpr std::uint32_t handOffLink = fourCharCode('O', 'L', 'N', 'K');

// The payload of a link hand-off: the link's units followed by one NUL unit.
std::vector<char16_t> handOffPayload(std::u16string_view link);
inline constexpr std::size_t maxHandOffBytes = 2 * (maxLinkUnits + 1);

// What a second start does while another client holds the single-instance mutex, as
// steps that the program fills with the window, the send and the mutex wait. A window is
// an opaque non-null handle.
struct HandOffSteps {
    // The client's window if one exists now, else null.
    std::function<void*()> findWindow;
    // True when the window belongs to a process of this same program. The link may be a
    // secret subscription link: no other window is ever handed the request.
    std::function<bool(void* window)> isOwnProgram;
    // Hands the request to the window, waiting at most `bound`; true only when its window
    // procedure took it.
    std::function<bool(void* window, std::chrono::milliseconds bound)> send;
    // Waits at most `bound` for the mutex; true once this process owns it (the other
    // client has ended, or died holding it).
    std::function<bool(std::chrono::milliseconds bound)> waitForMutex;
    std::function<std::chrono::steady_clock::time_point()> now;
};

enum class SecondStart {
    handedOver,   // the running client took the request: exit
    runAsClient,  // the other client ended: this start is the client now, link and all
    gaveUp,       // neither within the bound: exit
};

// One send waits this long for the running client to take the request; the mutex is
// waited for this long between two looks for the window.
inline constexpr std::chrono::milliseconds handOffSendBound{5000};
inline constexpr std::chrono::milliseconds mutexPollBound{100};

// Looks for the client's window and hands it the request; while no window of this program
// takes it (none exists, a quitting client's UI thread is blocked, or it refuses because
// it is quitting), waits for the mutex and looks again. Every send and wait is cut to
// what is left of `bound`, so the whole takes at most `bound`.
SecondStart settleSecondStart(const HandOffSteps& steps, std::chrono::milliseconds bound);

// The link carried by a received link hand-off, cut at its first NUL; nothing when the
// payload is missing, of an odd or out-of-range byte count, or not an "orvanta:" link
// of an accepted length.
std::optional<std::u16string> receivedHandOffLink(const void* data, std::size_t byteCount);

}  // namespace orvanta::app
