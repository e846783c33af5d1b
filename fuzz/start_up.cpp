// What another process hands the client: any command line, any hand-off message, and
// any text as the link it carries. A link is taken only in the shape both sides accept,
// a link one start hands over arrives whole, and the own link unwraps to a link that
// stays as it is.
//
// Input: as UTF-16 units (pairs of bytes), the arguments of a command line separated by
// NUL units and the payload of a hand-off; as UTF-8, the link handed to the import.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/app/start_up.h"
#include "common/text.h"
#include "subscriptions/import_entry.h"
#include "subscriptions/subscription.h"

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

bool acceptedLink(const std::u16string& link) {
    return orvanta::app::isOwnLink(link) && link.size() >= orvanta::app::minLinkUnits &&
           link.size() <= orvanta::app::maxLinkUnits;
}

void readCommandLine(const std::u16string& units) {
    std::vector<std::u16string> arguments{u"orvanta.exe"};
    std::size_t start = 0;
    for (std::size_t end; (end = units.find(u'\0', start)) != std::u16string::npos;
         start = end + 1) {
        arguments.push_back(units.substr(start, end - start));
    }
    arguments.push_back(units.substr(start));

    const orvanta::app::StartRequest request = orvanta::app::parseCommandLine(arguments);
    require(!request.byService || request.autostart);
    if (request.link.empty()) {
        return;
    }
    require(acceptedLink(request.link));
    const std::vector<char16_t> payload = orvanta::app::handOffPayload(request.link);
    require(payload.size() * sizeof(char16_t) <= orvanta::app::maxHandOffBytes);
    require(orvanta::app::receivedHandOffLink(payload.data(), payload.size() * sizeof(char16_t)) ==
            request.link);
}

void receiveHandOff(const std::uint8_t* data, std::size_t size) {
    const std::optional<std::u16string> link = orvanta::app::receivedHandOffLink(data, size);
    require(!link || (acceptedLink(*link) && link->find(u'\0') == std::u16string::npos));
}

void unwrapLink(std::string_view text) {
    try {
        const std::string link = orvanta::normalizeLink(text);
        // One byte order mark is removed after the blanks around the text: what stands
        // behind it (blanks, a second mark) is left for the next call.
        require(!link.empty() && (orvanta::trim(text).starts_with(byteOrderMark) ||
                                  orvanta::normalizeLink(link) == link));
    } catch (const orvanta::ImportFailure& failure) {
        require(!failure.code.empty());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string units(size / sizeof(char16_t), u'\0');
    std::memcpy(units.data(), data, units.size() * sizeof(char16_t));
    readCommandLine(units);
    receiveHandOff(data, size);
    unwrapLink(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
