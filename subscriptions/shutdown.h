#pragma once

// The client's one quit flag. The UI thread sets it with an atomic exchange before any
// teardown; every worker loop and every running subscription or allowed-domains fetch
// watches it, so the destructors that join them never wait on the network.

#include <atomic>

namespace orvanta {

inline std::atomic<bool> shutdownRequested{false};

}  // namespace orvanta
