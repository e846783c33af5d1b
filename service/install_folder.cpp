/*
 * Decides from plain data, without system calls, whether a folder's owner and access entries leave
 * changes to administrators, and whether one path lies below another. An identifier that could not
 * be read arrives as empty text, matches no administrative one and so counts as an ordinary user.
 */
#include "service/install_folder.h"

#include <algorithm>
#include <array>

namespace orvanta::service {

namespace {

bool isAdministrative(std::string_view sid) {
    constexpr std::array<std::string_view, 3> trusted = {systemSid, administratorsSid,
                                                         trustedInstallerSid};
    return std::find(trusted.begin(), trusted.end(), sid) != trusted.end();
}

wchar_t foldPathChar(wchar_t c) {
    if (c == L'/') {
        return L'\\';
    }
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

}  // namespace

bool onlyAdministratorsCanChange(const FolderSecurity& security) {
    if (!security.hasDacl || !isAdministrative(security.ownerSid)) {
        return false;
    }
    for (const AccessEntry& entry : security.entries) {
        if (entry.inheritOnly || entry.kind == AccessEntry::Kind::deny) {
            continue;
        }
        if (entry.kind == AccessEntry::Kind::other) {
            return false;
        }
        // One shared bit is enough to refuse: an ordinary user's mask 0x001200A9 shares none and
        // passes, while 0x001301BF shares 0x2, among others, and fails.
        if ((entry.mask & folderChangeRights) != 0 && !isAdministrative(entry.sid)) {
            return false;
        }
    }
    return true;
}

bool isInsideFolder(std::wstring_view path, std::wstring_view folder) {
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) {
        folder.remove_suffix(1);
    }
    // The length test keeps the index valid. "C:\Program Files (x86)\A" has a space at index 16,
    // so it is not inside "C:\Program Files".
    if (folder.empty() || path.size() <= folder.size() + 1 ||
        foldPathChar(path[folder.size()]) != L'\\') {
        return false;
    }
    for (std::size_t i = 0; i < folder.size(); ++i) {
        if (foldPathChar(path[i]) != foldPathChar(folder[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace orvanta::service
