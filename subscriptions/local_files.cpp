#include "subscriptions/local_files.h"

#include "common/json.h"

namespace orvanta {

namespace {

// Windows error codes (winerror.h) of decryptions that fail because of the data: a blob
// that is not one, is damaged, or was protected by another user or machine.
constexpr uint32_t errorInvalidData = 13;          // ERROR_INVALID_DATA
constexpr uint32_t errorInvalidParameter = 87;     // ERROR_INVALID_PARAMETER
constexpr uint32_t errorBadData = 0x80090005;      // NTE_BAD_DATA
constexpr uint32_t errorBadKeyState = 0x8009000B;  // NTE_BAD_KEY_STATE
constexpr uint32_t errorBadTag = 0x8009310B;       // CRYPT_E_ASN1_BADTAG

}  // namespace

SecretText storedListText(const std::vector<Subscription>& subscriptions) {
    return dumpSecretJson(subscriptionsToJson(subscriptions));
}

bool fitsStoredList(const std::vector<Subscription>& subscriptions) {
    return storedListText(subscriptions).size() <= maxStoredListBytes;
}

bool readStoredList(std::string_view plaintext, std::vector<Subscription>& subscriptions) {
    const Json value = parseSecretJson(plaintext);
    if (!value.is_array()) {
        return false;
    }
    subscriptions = subscriptionsFromJson(value);
    return !subscriptions.empty() || value.empty();
}

bool decryptionFailureIsDamage(uint32_t errorCode) {
    switch (errorCode) {
        case errorInvalidData:
        case errorInvalidParameter:
        case errorBadData:
        case errorBadKeyState:
        case errorBadTag:
            return true;
        default:
            return false;
    }
}

std::wstring movedAsideName(int attempt) {
    std::wstring name = L"subscriptions.dat.bad";
    if (attempt > 1) {
        name += L"." + std::to_wstring(attempt);
    }
    return name;
}

}  // namespace orvanta
