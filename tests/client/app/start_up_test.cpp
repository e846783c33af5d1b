/*
 * Checks how a start is read from its arguments, how a link survives the trip from one process to
 * another, and how a second start ends when a client is already running. Links are tested from
 * both ends: the command line and payload on the sending side, the raw buffer on the receiving
 * side. The second start runs against a scripted client whose clock moves by hand, so cases that
 * span twelve seconds finish without waiting.
 */
#include "client/app/start_up.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace orvanta::app {
namespace {

// The scheme with its colon takes 8 units and the rest is filled with 'a'. Fewer than 8 units
// would cut the scheme itself.
std::u16string linkOfUnits(std::size_t units) {
    std::u16string link = u"orvanta:";
    link.resize(units, u'a');
    return link;
}

TEST(StartUp, ReadsFlagsAndTheFirstLink) {
    struct Case {
        std::vector<std::u16string> arguments;
        bool autostart, connect, byService;
        std::u16string link;
    };
    // After the arguments come autostart, connect and byService. "--auto" sets the first and the
    // last, while "--autostart" sets just the first. A bare "orvanta:" already counts as a link
    // and wins over the second one; an https address is passed over without stopping the flags
    // after it from being read.
    const Case cases[] = {
        {{u"orvanta.exe"}, false, false, false, u""},
        {{u"orvanta.exe", u"--autostart"}, true, false, false, u""},
        {{u"orvanta.exe", u"--auto", u"--connect", u"--updated"}, true, true, true, u""},
        // Flags compare case-sensitively, the scheme does not.
        {{u"orvanta.exe", u"--AUTO", u"ORVANTA://import?url=x"},
         false,
         false,
         false,
         u"ORVANTA://import?url=x"},
        {{u"orvanta.exe", u"orvanta:", u"orvanta:second"}, false, false, false, u"orvanta:"},
        {{u"orvanta.exe", u"https://example.com/sub", u"--connect"}, false, true, false, u""},
        // Argument 0 is the program, even when it looks like a link.
        {{u"orvanta:program"}, false, false, false, u""},
    };
    for (const Case& c : cases) {
        const StartRequest request = parseCommandLine(c.arguments);
        EXPECT_EQ(request.autostart, c.autostart);
        EXPECT_EQ(request.connect, c.connect);
        EXPECT_EQ(request.byService, c.byService);
        EXPECT_EQ(request.link, c.link);
    }
}

TEST(StartUp, TheServicesStartAfterAnUpdateArmsTheAppsNotice) {
    struct Case {
        std::vector<std::u16string> arguments;
        bool connect, updated;
    };
    const Case cases[] = {
        {{u"orvanta.exe"}, false, false},
        {{u"orvanta.exe", u"--autostart"}, false, false},
        {{u"orvanta.exe", u"--auto"}, false, true},
        {{u"orvanta.exe", u"--auto", u"--connect"}, true, true},
        // "--updated" is ignored: only "--auto" arms it.
        {{u"orvanta.exe", u"--updated", u"--connect"}, true, false},
    };
    for (const Case& c : cases) {
        // Both functions are chained as in a real start, so the rows pin the way from the raw
        // argument to the app's flag. "--autostart" alone leaves `updated` false.
        const AppStartFlags flags = appStartFlags(parseCommandLine(c.arguments));
        EXPECT_EQ(flags.connect, c.connect);
        EXPECT_EQ(flags.updated, c.updated);
    }
}

TEST(StartUp, LinkLengthLimitsAreTheSameOnBothSides) {
    // The two ends of the accepted range: 8 units is the bare scheme, 8192 the longest link. One
    // unit more is refused below.
    for (const std::size_t units : {std::size_t{8}, std::size_t{8192}}) {
        const std::u16string link = linkOfUnits(units);
        EXPECT_EQ(parseCommandLine({u"orvanta.exe", link}).link, link);
        const std::vector<char16_t> payload = handOffPayload(link);
        const std::size_t bytes = payload.size() * sizeof(char16_t);
        // The link limit counts UTF-16 units and this one counts bytes, so the longest accepted
        // link has to fit both.
        EXPECT_LE(bytes, maxHandOffBytes);
        EXPECT_EQ(receivedHandOffLink(payload.data(), bytes), link) << units;
    }
    const std::u16string tooLong = linkOfUnits(8193);
    // A link that is too long is dropped whole, not shortened.
    EXPECT_EQ(parseCommandLine({u"orvanta.exe", tooLong}).link, u"");
    const std::vector<char16_t> payload = handOffPayload(tooLong);
    // The receiver applies the limit itself instead of relying on the sender's check.
    EXPECT_FALSE(receivedHandOffLink(payload.data(), payload.size() * sizeof(char16_t)));
}

TEST(StartUp, RefusesMalformedHandOffs) {
    // A payload that would be accepted, so the refusals of its variants come from the pointer or
    // the size alone.
    const std::vector<char16_t> good = handOffPayload(u"orvanta://import?url=x");
    const std::size_t goodBytes = good.size() * 2;
    EXPECT_FALSE(receivedHandOffLink(nullptr, goodBytes));
    EXPECT_FALSE(receivedHandOffLink(good.data(), 0));
    // An odd byte count cannot be a whole number of two-byte units.
    EXPECT_FALSE(receivedHandOffLink(good.data(), goodBytes - 1));  // odd
    const std::vector<char16_t> other = handOffPayload(u"https://example.com/");
    EXPECT_FALSE(receivedHandOffLink(other.data(), other.size() * 2));
    // The text ends at its first NUL, which may leave too little of a link.
    const char16_t cut[] = u"orvanta\0:rest";
    // Up to the NUL there are 7 units, "orvanta" without its colon, which is no link.
    EXPECT_FALSE(receivedHandOffLink(cut, sizeof(cut)));
    const char16_t kept[] = u"orvanta:x\0garbage";
    EXPECT_EQ(receivedHandOffLink(kept, sizeof(kept)), u"orvanta:x");
    // Without a terminating NUL the whole buffer is the text.
    EXPECT_EQ(receivedHandOffLink(u"orvanta:ab", 20), u"orvanta:ab");
}

// The other client as a second start meets it: its window (this program's or another's,
// or none), the answers of its window procedure in turn, and the mutex wait on which it
// comes free. Every timed-out wait moves the clock by its whole bound.
enum class Window { none, own, foreign };
struct Script {
    Window window = Window::own;
    std::vector<bool> answers;  // the sends after the last are not answered
    int freedOnWait = 0;        // 1 is the first mutex wait; 0 never
};

// Plays the script back and records each send and wait with its bound in `calls`, so a test can
// compare the whole sequence as one string. The steps capture `this`, so the object must outlive
// them and must not be moved.
struct OtherClient {
    explicit OtherClient(Script given) : script(std::move(given)) {}

    Script script;
    std::chrono::steady_clock::time_point clock;
    std::string calls;
    std::size_t sends = 0;
    int waits = 0;

    HandOffSteps steps() {
        // Just its address matters: a non-null handle that the other steps receive and ignore.
        static int windowObject = 0;
        return {
            [this]() -> void* { return script.window == Window::none ? nullptr : &windowObject; },
            [this](void*) { return script.window == Window::own; },
            [this](void*, std::chrono::milliseconds bound) {
                calls += "send " + std::to_string(bound.count()) + "; ";
                // Sends beyond the list count as unanswered, so an empty list means a client that
                // never answers.
                const bool answered = sends < script.answers.size() && script.answers[sends];
                ++sends;
                // An answered send costs no time; an unanswered one uses up its whole bound.
                if (!answered) {
                    clock += bound;
                }
                return answered;
            },
            [this](std::chrono::milliseconds bound) {
                calls += "wait " + std::to_string(bound.count()) + "; ";
                // Counts before comparing, so the first wait is number 1 and a script value of 0
                // never matches.
                if (++waits == script.freedOnWait) {
                    return true;
                }
                clock += bound;
                return false;
            },
            [this] { return clock; },
        };
    }
};

TEST(StartUp, ASecondStartEndsHandedOverAsTheClientOrAtTheBound) {
    struct Case {
        const char* name;
        Script script;
        SecondStart outcome;
        std::string calls;
    };
    // A round sends to the client's own window, if there is one, and then waits 100 ms for the
    // mutex. In the row that is never answered, 5000 + 100 + 5000 + 100 uses 10200 of the 12000
    // ms, so the last send gets 1800 and no wait follows. The foreign row is scripted to answer,
    // so a send to that window would end as handedOver instead of runAsClient.
    const Case cases[] = {
        {"answered", {Window::own, {true}, 0}, SecondStart::handedOver, "send 5000; "},
        {"not answered, then the quitting client's mutex comes free",
         {Window::own, {false}, 1},
         SecondStart::runAsClient,
         "send 5000; wait 100; "},
        {"not answered, then answered",
         {Window::own, {false, true}, 0},
         SecondStart::handedOver,
         "send 5000; wait 100; send 5000; "},
        {"never answered and never freed: the last send is cut to the bound",
         {Window::own, {}, 0},
         SecondStart::gaveUp,
         "send 5000; wait 100; send 5000; wait 100; send 1800; "},
        {"no window while the other client tears down",
         {Window::none, {}, 3},
         SecondStart::runAsClient,
         "wait 100; wait 100; wait 100; "},
        {"another program's window is never sent the link",
         {Window::foreign, {true}, 2},
         SecondStart::runAsClient,
         "wait 100; wait 100; "},
    };
    const std::chrono::milliseconds bound{12'000};
    for (const Case& c : cases) {
        OtherClient other(c.script);
        const auto started = other.clock;
        EXPECT_EQ(settleSecondStart(other.steps(), bound), c.outcome) << c.name;
        EXPECT_EQ(other.calls, c.calls) << c.name;
        // The fake clock shows the time spent, so a step given more than the remaining time would
        // fail here.
        EXPECT_LE(other.clock - started, bound) << c.name;
    }
}

TEST(StartUp, ASecondStartWaitsNoLongerThanItsBound) {
    OtherClient other({Window::foreign, {}, 0});
    const auto started = other.clock;
    EXPECT_EQ(settleSecondStart(other.steps(), std::chrono::milliseconds(250)),
              SecondStart::gaveUp);
    // The last wait is cut to what is left: 250 - 100 - 100 = 50.
    EXPECT_EQ(other.calls, "wait 100; wait 100; wait 50; ");
    EXPECT_EQ(other.clock - started, std::chrono::milliseconds(250));
}

TEST(StartUp, FourCharacterCodesPutTheFirstLetterHighest) {
    // The expected values are spelled out as numbers, so a change in the packing order cannot go
    // unnoticed.
    EXPECT_EQ(handOffShow, 0x4F53484Fu);
    EXPECT_EQ(handOffLink, 0x4F4C4E4Bu);
}

}  // namespace
}  // namespace orvanta::app
