/*
 * Reads a folder's owner and access list from Windows into the plain FolderSecurity that
 * onlyAdministratorsCanChange judges. isSafeServiceFolder drives this: it compares the path with
 * Program Files first, and reads access lists only for a folder elsewhere. A list that cannot be
 * read to its end yields no result, which counts as a refusal.
 */
#include "service/install_folder.h"

#include "common/win.h"

#include <aclapi.h>
#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>
#include <windows.h>

#include <initializer_list>
#include <optional>
#include <string>

namespace orvanta::service {

namespace {

// Frees the block on every way out of the scope; copying is deleted because two owners would free
// it twice.
struct LocalMemory {
    explicit LocalMemory(void* memory) : memory(memory) {}
    ~LocalMemory() { LocalFree(memory); }
    LocalMemory(const LocalMemory&) = delete;
    LocalMemory& operator=(const LocalMemory&) = delete;
    void* memory;
};

// The SDDL text of a security identifier; empty when it cannot be converted.
std::string sidText(PSID sid) {
    wchar_t* text = nullptr;
    if (sid == nullptr || !ConvertSidToStringSidW(sid, &text))
        return {};
    std::string result = wideToUtf8(text);
    LocalFree(text);
    return result;
}

// The owner and access list of a folder; nothing when the folder cannot be read. Read
// through a handle: Wine's reading by path is not reliable.
std::optional<FolderSecurity> readFolderSecurity(const std::wstring& folder) {
    // READ_CONTROL is enough to read the owner and access list, and CreateFileW opens a directory
    // only with FILE_FLAG_BACKUP_SEMANTICS.
    UniqueHandle handle(CreateFileW(folder.c_str(), READ_CONTROL,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle)
        return std::nullopt;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle.get(), SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return std::nullopt;
    // `owner` and `dacl` point into this descriptor, so it must live until the loop below has
    // copied everything out.
    LocalMemory owned(descriptor);
    FolderSecurity security;
    security.ownerSid = sidText(owner);
    // A null list and a list with no entries both leave `entries` empty, yet the first grants
    // everyone everything and the second grants nothing; this flag tells them apart.
    security.hasDacl = dacl != nullptr;
    for (DWORD index = 0; dacl != nullptr && index < dacl->AceCount; ++index) {
        void* ace = nullptr;
        if (!GetAce(dacl, index, &ace))
            return std::nullopt;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        AccessEntry entry;
        entry.inheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
            entry.mask = allowed->Mask;
            entry.sid = sidText(&allowed->SidStart);
        } else if (header->AceType == ACCESS_DENIED_ACE_TYPE ||
                   header->AceType == ACCESS_DENIED_OBJECT_ACE_TYPE ||
                   header->AceType == ACCESS_DENIED_CALLBACK_ACE_TYPE) {
            // The trustee and mask stay unset, since the judging loop skips deny entries before
            // looking at them.
            entry.kind = AccessEntry::Kind::deny;
        } else {
            // Other entry types may lay out their fields differently, so neither mask nor trustee
            // is read from them.
            entry.kind = AccessEntry::Kind::other;
        }
        security.entries.push_back(std::move(entry));
    }
    return security;
}

}  // namespace

std::wstring programFilesFolder() {
    wchar_t* path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramFiles, 0, nullptr, &path)))
        folder = path;
    // Runs after a failure too; freeing a null pointer does nothing.
    CoTaskMemFree(path);
    return folder;
}

bool isSafeServiceFolder(const std::wstring& folder) {
    const std::wstring programFiles = programFilesFolder();
    if (!programFiles.empty() && isInsideFolder(folder, programFiles))
        return true;
    for (const std::wstring& checked : {folder, folder + L"\\core"}) {
        // Only a missing "core" is skipped. After any other error the read below decides, and the
        // folder itself is never skipped.
        if (checked != folder && GetFileAttributesW(checked.c_str()) == INVALID_FILE_ATTRIBUTES &&
            GetLastError() == ERROR_FILE_NOT_FOUND)
            continue;  // a "core" folder made later needs a right checked on the folder
        std::optional<FolderSecurity> security = readFolderSecurity(checked);
        if (!security || !onlyAdministratorsCanChange(*security))
            return false;
    }
    return true;
}

}  // namespace orvanta::service
