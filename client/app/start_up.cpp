/*
 * Turns a command line into a start request, and carries a link from a second start to the client
 * that already runs. The sending side loops over the steps it is given until one settles the
 * matter or time runs out. The receiving side checks the bytes with the same link test that the
 * command line uses, which keeps both ends agreed on what a link is.
 */
#include "client/app/start_up.h"

#include <algorithm>
#include <cstring>

namespace orvanta::app {
namespace {

bool isLinkArgument(std::u16string_view argument) {
    return argument.size() >= minLinkUnits && argument.size() <= maxLinkUnits &&
           isOwnLink(argument);
}

}  // namespace

StartRequest parseCommandLine(const std::vector<std::u16string>& arguments) {
    StartRequest request;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::u16string& argument = arguments[i];
        if (argument == u"--autostart") {
            request.autostart = true;
        } else if (argument == u"--connect") {
            request.connect = true;
        } else if (argument == u"--auto") {
            request.byService = true;
            request.autostart = true;
        } else if (request.link.empty() && isLinkArgument(argument)) {
            request.link = argument;
        }
    }
    return request;
}

AppStartFlags appStartFlags(const StartRequest& request) {
    // Filled by position: byService becomes the updated flag.
    return {request.connect, request.byService};
}

bool isOwnLink(std::u16string_view text) {
    constexpr std::u16string_view scheme = u"orvanta:";
    // Keeps text[i] in range in the loop below.
    if (text.size() < scheme.size()) {
        return false;
    }
    // Only ASCII letters fold onto the letters of the scheme, so an ASCII fold is the
    // same comparison as the system's ordinal case-insensitive one here.
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char16_t unit = text[i];
        if (unit >= u'A' && unit <= u'Z') {
            unit = static_cast<char16_t>(unit - u'A' + u'a');
        }
        if (unit != scheme[i]) {
            return false;
        }
    }
    return true;
}

std::vector<char16_t> handOffPayload(std::u16string_view link) {
    // The longest link, 8192 units, becomes 8193 with its NUL, which is 16386 bytes and just
    // maxHandOffBytes.
    std::vector<char16_t> payload(link.begin(), link.end());
    payload.push_back(u'\0');
    return payload;
}

SecondStart settleSecondStart(const HandOffSteps& steps, std::chrono::milliseconds bound) {
    using std::chrono::milliseconds;
    // The deadline is fixed once, so all steps draw on the same budget: with 300 ms left a send
    // gets min(5000, 300) = 300 ms, and if it uses them up the mutex is not waited for.
    const auto deadline = steps.now() + bound;
    const auto remaining = [&] {
        return std::chrono::duration_cast<milliseconds>(deadline - steps.now());
    };
    for (milliseconds left = remaining(); left > milliseconds::zero(); left = remaining()) {
        void* window = steps.findWindow();
        if (window != nullptr && steps.isOwnProgram(window) &&
            steps.send(window, std::min(handOffSendBound, left))) {
            return SecondStart::handedOver;
        }
        // A send that was not taken may have used up the bound.
        left = remaining();
        if (left > milliseconds::zero() && steps.waitForMutex(std::min(mutexPollBound, left))) {
            return SecondStart::runAsClient;
        }
    }
    return SecondStart::gaveUp;
}

std::optional<std::u16string> receivedHandOffLink(const void* data, std::size_t byteCount) {
    if (data == nullptr || byteCount % 2 != 0 || byteCount < 2 || byteCount > maxHandOffBytes) {
        return std::nullopt;
    }
    // The sender's buffer need not be aligned for char16_t: copy it out.
    std::u16string text(byteCount / 2, u'\0');
    std::memcpy(text.data(), data, byteCount);
    // c_str() ends at the first NUL, or at the string's own terminator when the payload has none.
    // 18 bytes holding "orvanta:" and a NUL give 9 units, cut to 8, the shortest length accepted.
    text.resize(std::u16string_view(text.c_str()).size());
    if (!isLinkArgument(text)) {
        return std::nullopt;
    }
    return text;
}

}  // namespace orvanta::app
