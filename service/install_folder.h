#pragma once

// Whether a folder is safe to run the service from. Everything the service runs or loads
// as LocalSystem comes from its own folder (the program, DLLs searched there, "core\xray.exe",
// "core\wintun.dll"), so a folder that ordinary users can change is a way to SYSTEM.
//
// Pure functions over access entries read by the caller (service/main_win.cpp reads them
// from the folder); callable from any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::service {

// Security identifiers as SDDL text ("S-1-5-18").
inline constexpr std::string_view systemSid = "S-1-5-18";
inline constexpr std::string_view administratorsSid = "S-1-5-32-544";
inline constexpr std::string_view trustedInstallerSid =
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// The rights that let a holder put other code in a folder or take it over: write or add
// files, add subfolders, delete children or the folder, change its permissions or owner,
// and the generic rights that include them.
inline constexpr uint32_t folderChangeRights = 0x00000002 |  // FILE_ADD_FILE
                                               0x00000004 |  // FILE_ADD_SUBDIRECTORY
                                               0x00000040 |  // FILE_DELETE_CHILD
                                               0x00010000 |  // DELETE
                                               0x00040000 |  // WRITE_DAC
                                               0x00080000 |  // WRITE_OWNER
                                               0x02000000 |  // MAXIMUM_ALLOWED
                                               0x10000000 |  // GENERIC_ALL
                                               0x40000000;   // GENERIC_WRITE

// One entry of a folder's access list.
struct AccessEntry {
    enum class Kind { allow, deny, other };
    Kind kind = Kind::allow;
    std::string sid;  // empty for an entry whose trustee could not be read
    uint32_t mask = 0;
    bool inheritOnly = false;  // applies only to what is created inside, not the folder
};

// The owner and access list of a folder as read; `hasDacl` false means no access list at
// all, which lets everyone do everything.
struct FolderSecurity {
    std::string ownerSid;
    bool hasDacl = true;
    std::vector<AccessEntry> entries;
};

// True when only SYSTEM, Administrators and TrustedInstaller can change the folder: its
// owner is one of them (an owner may always change the permissions) and no entry that
// applies to the folder itself allows anyone else a right of folderChangeRights. Deny
// entries only take rights away and are passed over; an entry of an unknown kind that
// applies to the folder is refused, as its rights cannot be judged.
bool onlyAdministratorsCanChange(const FolderSecurity& security);

// True when `path` lies inside `folder` (both absolute Windows paths, compared without
// regard to ASCII letter case; '/' counts as '\'). The folder itself is not inside it.
bool isInsideFolder(std::wstring_view path, std::wstring_view folder);

#ifdef _WIN32
// The machine's Program Files folder (the known folder), writable only by administrators
// unless someone changed that; empty when the system does not say.
std::wstring programFilesFolder();

// Whether the service may be installed to run from `folder`: a folder inside Program
// Files is taken as it is; any other, and its "core" folder when there is one, must pass
// onlyAdministratorsCanChange as read from the folder. A folder that cannot be read is
// refused.
bool isSafeServiceFolder(const std::wstring& folder);
#endif

}  // namespace orvanta::service
