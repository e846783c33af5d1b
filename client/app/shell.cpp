#include "client/app/shell.h"

namespace orvanta::app {

int trayIconGroup(int connectionState, bool lightTaskbar) {
    const int state = connectionState == 1 || connectionState == 2 ? connectionState : 0;
    return (lightTaskbar ? 101 : 104) + state;
}

std::u16string autostartCommand(std::u16string_view executablePath) {
    std::u16string command = u"\"";
    command += executablePath;
    command += u"\" --autostart";
    return command;
}

}  // namespace orvanta::app
