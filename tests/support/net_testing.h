#pragma once

// Test-only entry into the fetch layer. The programs never declare or call it, so no
// input of theirs can widen the built-in trust store.

#include <string>

namespace orvanta::net {

// Trusts the PEM certificates in `pem` beside the built-in roots for every later fetch
// of this process (the tests' throwaway CA).
void trustRootForTests(std::string pem);

}  // namespace orvanta::net
