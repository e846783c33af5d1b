#pragma once

// Test-only entry into the fetch layer. The programs never declare or call it, so no
// input of theirs can widen the built-in trust store.

#include <string>
#include <vector>

namespace orvanta::net {

// Trusts the PEM certificates in `pem` beside the built-in roots for every later fetch
// of this process (the tests' throwaway CA).
void trustRootForTests(std::string pem);

// Sends every later fetch of this process to a host named in `mappings` to the address
// given there instead of asking the resolver; each entry reads "host:port:address" (the
// tests' loopback server under a real host name). An empty list ends the mappings.
void resolveForTests(std::vector<std::string> mappings);

}  // namespace orvanta::net
