#pragma once

// The App's one view of the window that shows it. The controller, the frame and every
// screen and dialog reach the window only through this interface, so all of them run
// against a fake host in the tests; the main window is the program's one implementation.
//
// Every operation is called on the UI thread and returns at once; none reports a failure.
// Strings are UTF-8. Rectangles are in DIPs of the window's client area, laid out left to
// right: the implementation mirrors them itself for the right-to-left languages.

#include <cstdint>
#include <string>

#include "client/ui/renderer.h"

namespace orvanta::ui {

class Host {
public:
    virtual ~Host() = default;

    // Asks for a repaint; several requests before the next paint give one frame, and that
    // frame is drawn whole.
    virtual void redraw() = 0;
    // Opens the address in the user's default browser or handler.
    virtual void openUrl(const std::string& url) = 0;

    // Shows the multi-line link editor at `rect` (focusing it when it was hidden) or hides
    // it. Called on every frame.
    virtual void placeLinkEdit(bool visible, const Rect& rect) = 0;
    // The link editor's text without spaces, tabs, CR and LF at either end.
    virtual std::string linkEditText() = 0;
    virtual void setLinkEditText(const std::string& text) = 0;

    // Shows the single-line site editor at `rect` or hides it.
    virtual void placeSiteEdit(bool visible, const Rect& rect) = 0;
    // The site editor's text as typed, untrimmed.
    virtual std::string siteEditText() = 0;
    virtual void setSiteEditText(const std::string& text) = 0;

    // The clipboard's text up to its first NUL; empty when it holds none.
    virtual std::string clipboardText() = 0;

    // The title bar's window commands.
    virtual void minimize() = 0;
    // Restores a maximized window, maximizes any other.
    virtual void toggleMaximize() = 0;
    virtual bool isMaximized() = 0;
    // The close button: hides to the tray when the settings say so, else quits.
    virtual void close() = 0;

    // Saves the window placement, removes the tray icon, disconnects and ends the client.
    virtual void quit() = 0;
    // The tray icon and its tip follow the current connection state.
    virtual void refreshTray() = 0;
    // The client starts, or no longer starts, at logon.
    virtual void setAutostart(bool enabled) = 0;
    // The window is visible, not minimized and not hidden in the tray.
    virtual bool isShown() = 0;
    // A balloon from the tray icon; a click on it reaches the App.
    virtual void notify(const std::string& title, const std::string& text) = 0;
    // The refresh timer ticks (App::onRefreshTimer) `delayMs` from now and at that interval
    // from then on, until it is set again; 0 stops it.
    virtual void setRefreshTimer(int64_t delayMs) = 0;
};

}  // namespace orvanta::ui
