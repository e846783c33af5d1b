/*
 * Checks the two questions behind trusting an install folder: who could change it, and whether one
 * path lies inside another. The first tests build an owner, a flag for whether an access list
 * exists, and a list of entries, and pass them to onlyAdministratorsCanChange as plain data, so no
 * real folder is read. The last test gives isInsideFolder pairs of path strings. Both functions
 * are driven by tables, with a name or the path lengths printed when a row fails.
 */
#include "service/install_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanta::service {
namespace {

using Kind = AccessEntry::Kind;

const std::string system(systemSid);
const std::string administrators(administratorsSid);
const std::string trustedInstaller(trustedInstallerSid);
const std::string users = "S-1-5-32-545";
const std::string authenticatedUsers = "S-1-5-11";
const std::string someone = "S-1-5-21-1-2-3-1001";
// Holds 0x10000000 in the base list, the same mask that is refused for someone further down. It
// passes there because its last field is true, which limits the entry to what is made inside the
// folder.
const std::string creatorOwner = "S-1-3-0";

constexpr uint32_t fullControl = 0x001F01FF;
constexpr uint32_t readAndExecute = 0x001200A9;
constexpr uint32_t modify = 0x001301BF;

// What Windows gives "C:\Program Files" and what a folder made by an administrator
// under "C:\" gets by default (users may add files and folders there).
const std::vector<AccessEntry> programFilesEntries = {
    {Kind::allow, trustedInstaller, fullControl, false},
    {Kind::allow, system, fullControl, false},
    {Kind::allow, administrators, fullControl, false},
    {Kind::allow, users, readAndExecute, false},
    {Kind::allow, creatorOwner, 0x10000000, true},
    {Kind::allow, users, 0xA0000000, true},
};

TEST(OnlyAdministratorsCanChange, JudgesEachEntryThatAppliesToTheFolder) {
    // Takes a fresh copy of the base list for each row and appends the extra entries, so a row
    // differs from the accepted list by its own entry alone and a false verdict can only come from
    // that entry.
    const auto with = [](std::vector<AccessEntry> extra) {
        std::vector<AccessEntry> entries = programFilesEntries;
        entries.insert(entries.end(), extra.begin(), extra.end());
        return entries;
    };
    const struct {
        const char* name;
        std::vector<AccessEntry> entries;
        // True when none of the entries lets a trustee other than system, administrators or
        // trustedInstaller change the folder itself.
        bool safe;
    } cases[] = {
        {"Program Files as Windows sets it", programFilesEntries, true},
        {"nothing granted", {}, true},
        {"users may add files", with({{Kind::allow, users, 0x00000002, false}}), false},
        {"users may add folders", with({{Kind::allow, users, 0x00000004, false}}), false},
        {"authenticated users may modify", with({{Kind::allow, authenticatedUsers, modify, false}}),
         false},
        {"someone may delete children", with({{Kind::allow, someone, 0x00000040, false}}), false},
        {"someone may delete the folder", with({{Kind::allow, someone, 0x00010000, false}}), false},
        {"someone may change the permissions", with({{Kind::allow, someone, 0x00040000, false}}),
         false},
        {"someone may take ownership", with({{Kind::allow, someone, 0x00080000, false}}), false},
        {"someone has generic write", with({{Kind::allow, someone, 0x40000000, false}}), false},
        {"someone has generic all", with({{Kind::allow, someone, 0x10000000, false}}), false},
        {"someone may only change attributes",
         with({{Kind::allow, someone, 0x00000110 | readAndExecute, false}}), true},
        {"full control only for what is made inside",
         with({{Kind::allow, someone, fullControl, true}}), true},
        {"a denial takes away only", with({{Kind::deny, someone, fullControl, false}}), true},
        {"an entry of an unknown kind", with({{Kind::other, "", 0, false}}), false},
        {"an unknown kind only for what is made inside", with({{Kind::other, "", 0, true}}), true},
        {"an unreadable trustee with write", with({{Kind::allow, "", 0x00000002, false}}), false},
        {"what Wine reports for every file",
         {{Kind::allow, system, fullControl, false},
          {Kind::allow, "S-1-5-21-0-0-0-1000", fullControl, false},
          {Kind::allow, "S-1-1-0", readAndExecute, false}},
         false},
    };
    // Owner and list flag stay at accepted values here, so the entries alone decide. For example,
    // 0x110 | 0x1200A9 gives 0x1201B9, which has none of the bits refused in the single-bit rows,
    // so it must yield true.
    for (const auto& c : cases) {
        EXPECT_EQ(onlyAdministratorsCanChange({administrators, true, c.entries}), c.safe) << c.name;
    }
}

TEST(OnlyAdministratorsCanChange, RefusesAnOwnerOutsideTheAdministratorsAndAMissingList) {
    // The same entries pass with each of these three owners, which shows that the refusals below
    // come from the owner.
    for (const std::string& owner : {system, administrators, trustedInstaller}) {
        EXPECT_TRUE(onlyAdministratorsCanChange({owner, true, programFilesEntries})) << owner;
    }
    // An owner may always change the permissions.
    EXPECT_FALSE(onlyAdministratorsCanChange({someone, true, programFilesEntries}));
    // An empty owner string matches none of the accepted owners and is refused, just as an empty
    // trustee with a write bit is.
    EXPECT_FALSE(onlyAdministratorsCanChange({"", true, programFilesEntries}));
    // No access list at all lets everyone do everything.
    EXPECT_FALSE(onlyAdministratorsCanChange({administrators, false, {}}));
}

// A matching prefix is not enough: the folder name must end where the path has a separator, and
// something must follow it. "C:\Program Files" has 16 characters; in "C:\Program FilesX\Orvanta
// VPN" the next one is X, so the answer is false. The folder itself, with or without a trailing
// separator, is not inside itself, and an empty folder contains nothing.
TEST(IsInsideFolder, ComparesWholeFolderNamesWithoutLetterCase) {
    const struct {
        const wchar_t* path;
        const wchar_t* folder;
        bool inside;
    } cases[] = {
        {L"C:\\Program Files\\Orvanta VPN", L"C:\\Program Files", true},
        {L"c:\\PROGRAM FILES\\Orvanta VPN\\core", L"C:\\Program Files", true},
        {L"C:/Program Files/Orvanta VPN", L"C:\\Program Files\\", true},
        {L"C:\\Program Files", L"C:\\Program Files", false},
        {L"C:\\Program Files\\", L"C:\\Program Files", false},
        {L"C:\\Program Files (x86)\\Orvanta VPN", L"C:\\Program Files", false},
        {L"C:\\Program FilesX\\Orvanta VPN", L"C:\\Program Files", false},
        {L"D:\\Program Files\\Orvanta VPN", L"C:\\Program Files", false},
        {L"C:\\Users\\me\\Downloads\\Orvanta VPN", L"C:\\Program Files", false},
        {L"C:\\Program Files\\Orvanta VPN", L"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isInsideFolder(c.path, c.folder), c.inside)
            << std::wstring(c.path).size() << " " << std::wstring(c.folder).size();
    }
}

}  // namespace
}  // namespace orvanta::service
