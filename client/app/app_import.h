#pragma once

// The import thread of the App: what App::startImport hands to it and what it hands back.
//
// The thread gets copies of everything it needs (the text, the id of the subscription
// being refreshed, the fetch callable and the poster) and touches no App state: it
// fetches or parses, then posts one ImportResult, which the main window passes to
// App::onImportResult on the UI thread (importResultMessage, WM_APP+3). The result's
// ownership travels with it: the poster owns it once called and frees it itself when it
// cannot deliver it.
//
// The main window includes this header for the record it receives; the program's poster
// is importResultPoster of client/app/app_import_win.h.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "subscriptions/subscription.h"

namespace orvanta::ui {

// Posted with importResultMessage in lParam; App::onImportResult owns it from then on.
struct ImportResult {
    bool ok = false;
    // The imported subscription (when ok).
    Subscription subscription;
    // The refreshed subscription's id, copied from the task; empty for a new import.
    std::string subscriptionId;
    // The failure's code word and the provider's message (when not ok).
    std::string error;
    std::string details;
    std::optional<int64_t> retryAfter;
    std::optional<ProviderState> provider;
    // subscriptionId is not empty.
    bool refresh = false;
    // Failures are not shown (the timer's refreshes).
    bool silent = false;
};

// Delivers a result to the UI thread; it owns the result from the call on.
using ImportPoster = std::function<void(std::unique_ptr<ImportResult>)>;

// The subscription fetch: (link, id of the subscription being refreshed or empty).
using SubscriptionFetch = std::function<Subscription(const std::string&, const std::string&)>;

struct ImportTask {
    // The text to import (a link or pasted configuration) as the user or caller gave it.
    std::string link;
    std::string subscriptionId;
    bool silent = false;
    // May be empty: an http(s) link then fails with "network".
    SubscriptionFetch fetch;
    ImportPoster post;
    // Unix seconds when the import started, for pasted configuration text.
    int64_t startedAt = 0;
};

// The text starts with "http://" or "https://", ASCII letter case ignored.
bool isHttpLink(std::string_view text);

// The thread's body: normalises the text, fetches an http(s) link or parses configuration
// text, and posts the outcome. Every failure becomes a code word: an ImportFailure keeps
// its code, message, retry delay and provider state, a ProfileParseError its code, any
// other exception gives "invalid_config". Never throws.
void importThread(ImportTask task);

}  // namespace orvanta::ui
