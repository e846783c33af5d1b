// Linked only into the test build of the client (end_to_end_client, never installed by
// a release): trusts the loopback provider's throwaway CA, read from "test-ca.pem" beside
// the program, before anything fetches. The released program has no such file to read,
// and nothing it is given (links, files, arguments) reaches this.

#include "common/win.h"
#include "subscriptions/local_files.h"
#include "tests/support/net_testing.h"

#include <string>

namespace {

const bool testCaTrusted = [] {
    std::string pem;
    const bool read = orvanta::readWholeFile(orvanta::moduleDirectory() + L"\\test-ca.pem", pem) ==
                      orvanta::FileRead::ok;
    if (read)
        orvanta::net::trustRootForTests(pem);
    return read;
}();

}  // namespace
