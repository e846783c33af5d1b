#pragma once

// The modal dialogs, the subscription context menu and the Direct sites screen.
//
// Everything here draws from the App's state once per frame and keeps no state of its
// own: the frame calls drawMenu inside the scrolled column (screen coordinates) while
// `App::menuFor` is set, drawDialog in the 400-DIP dialog space (origin
// `App::dialogOriginX`, window y) while `App::dialog` is not None, and drawDirectSites as
// the DirectSites screen. Their hit regions capture copies of what they act on, so a
// callback may run after the records of its frame are gone. UI thread only.
//
// A dialog opens when another part of the client assigns `App::dialog` and asks for a
// redraw. Each one sits on a layer of its own over a scrim; a click on the scrim, its
// Cancel / Close / Got it button and Escape (App::onKey) close it through
// App::closeDialog, the user's close that counts a notice as read. A dialog with one
// action, or with a primary one beside Cancel, takes keyboard focus on that button when
// nothing on its layer has focus, so Enter runs it and Tab walks from there; the Delete
// dialog gives no default, so that Enter alone never removes a subscription.

#include <functional>
#include <string>

#include "client/app/app.h"
#include "client/ui/ui.h"

namespace orvanta::ui {

// App operations that the dialogs, the menu and the screen start but that other parts of
// the client own: the import road (retry, refresh, removal), the sub-screens' Back row and
// the update dialogs. Each may be left empty: the control then does nothing more than
// close what it belongs to (the update dialogs and the Back row are not drawn).
struct AppOperations {
    // Imports a link as typed, as a new subscription and not silently.
    std::function<void(const std::string& link)> importLink;
    std::function<void(const std::string& subscriptionId)> refreshSubscription;
    // Removes the subscription (and disconnects when it was the selected one).
    std::function<void(const std::string& subscriptionId)> deleteSubscription;
    // The Back row heading a sub-screen, with its title.
    std::function<void(Ui& ui, const std::string& title)> drawBack;
    // The UpdateOffer, UpdateProgress and UpdateFailed dialogs.
    std::function<void(Ui& ui)> drawUpdateDialog;
};

// The operations bound to the App's own members. The update dialogs are not among them
// yet: their hand-off stays empty until the App has them.
AppOperations appOperations(App& app);

// Draws the current dialog; AddSite and DeleteSubscription through their own functions
// below, the update dialogs through `operations.drawUpdateDialog`.
void drawDialog(App& app, Ui& ui, const AppOperations& operations);

// The context menu of `App::menuFor` beside `App::menuAnchor`: Renew subscription,
// Refresh, Check latency and Delete. It opens below the button, or above it when it
// would come within 8 DIPs of the bottom of the visible area, and stays inside the
// column and the visible area. A click anywhere outside it closes it.
void drawMenu(App& app, Ui& ui, const AppOperations& operations);

// The Direct sites screen: the switch, the list (newest first) with a delete button per
// site and the Add-site row; returns the bottom of its content.
float drawDirectSites(App& app, Ui& ui, const AppOperations& operations);

// The AddSite dialog over the native site edit, which it places on every frame it draws.
void drawAddSiteDialog(App& app, Ui& ui);

// The DeleteSubscription dialog for `App::pendingDeleteId`. A subscription that has
// vanished meanwhile (a refresh or another path removed it) is named "Orvanta", and
// confirming it only closes the dialog.
void drawDeleteDialog(App& app, Ui& ui, const AppOperations& operations);

// Accepts the site edit's text: an invalid site keeps the dialog open with its error
// line; a valid one is stored at the front of the list unless it is already there or
// the list is full, and in every valid case the dialog closes with the edit emptied.
// While the switch is on a new site reaches a running connection after 1.5 s.
void confirmAddSite(App& app);

// The site edit's Enter (confirms while the AddSite dialog is open) and its text changes
// (clear the error line).
void onSiteEditEnter(App& app);
void onSiteEditChanged(App& app);

}  // namespace orvanta::ui
