#pragma once

// Test-only entry into the service's updater. The service never declares or calls it, so
// nothing it is given can change where its updates come from or whom it trusts to sign
// them.

#include <string>

namespace orvanta::service {

// Every later serviceUpdaterEnvironment() of this process fetches the manifest from
// `manifestUrl` and trusts `publicKeyPem` (PEM, ECDSA P-256) to sign it, in place of the
// built-in address and key.
void useUpdateSourceForTests(std::string manifestUrl, std::string publicKeyPem);

}  // namespace orvanta::service
