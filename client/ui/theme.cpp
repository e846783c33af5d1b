#include "client/ui/theme.h"

namespace orvanta::ui {

const Theme lightTheme{
    0,
    rgba(0xF2F2F7FF),  // background
    rgba(0xFFFFFFFF),  // surface
    rgba(0xFFFFFFFF),  // surfaceRaised
    rgba(0xE9E9EEFF),  // fill
    rgba(0xF2F2F7FF),  // fillSecondary
    rgba(0x000000FF),  // text
    rgba(0x6C6C70FF),  // textSecondary
    rgba(0xAEAEB2FF),  // textTertiary
    rgba(0xD1D1D6FF),  // separator
    rgba(0x007AFFFF),  // accent
    rgba(0xE5F0FFFF),  // accentSoft
    rgba(0x248A3DFF),  // success
    rgba(0xE3F6E8FF),  // successSoft
    rgba(0xFF3B30FF),  // danger
    rgba(0xFFE8E6FF),  // dangerSoft
    rgba(0xC93400FF),  // warning
    rgba(0xFFFFFFFF),  // onAccent
    rgba(0x00000040),  // shadow
};

const Theme darkTheme{
    1,
    rgba(0x000000FF),  // background
    rgba(0x1C1C1EFF),  // surface
    rgba(0x2C2C2EFF),  // surfaceRaised
    rgba(0x2C2C2EFF),  // fill
    rgba(0x3A3A3CFF),  // fillSecondary
    rgba(0xFFFFFFFF),  // text
    rgba(0x98989FFF),  // textSecondary
    rgba(0x636366FF),  // textTertiary
    rgba(0x38383AFF),  // separator
    rgba(0x0A84FFFF),  // accent
    rgba(0x0A2540FF),  // accentSoft
    rgba(0x30D158FF),  // success
    rgba(0x0D2A16FF),  // successSoft
    rgba(0xFF453AFF),  // danger
    rgba(0x3A1412FF),  // dangerSoft
    rgba(0xFF9F0AFF),  // warning
    rgba(0xFFFFFFFF),  // onAccent
    rgba(0x0000008C),  // shadow
};

const Theme* pickTheme(bool dark) {
    return dark ? &darkTheme : &lightTheme;
}

}  // namespace orvanta::ui
