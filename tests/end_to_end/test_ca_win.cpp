// Linked only into the test builds of the client and the service (end_to_end_client and
// end_to_end_service, never installed by a release), before anything fetches: trusts
// the loopback provider's throwaway CA, read from "test-ca.pem" beside the program, and
// sends the provider's host names to the loopback addresses listed in "test-hosts.txt"
// beside it, one "host:port:address" a line, so that no resolver of the machine is
// asked. The released program has neither file to read, and nothing it is given (links,
// files, arguments) reaches this.

#include "common/text.h"
#include "common/win.h"
#include "subscriptions/local_files.h"
#include "tests/support/net_testing.h"

#include <string>
#include <vector>

namespace {

bool readBesideProgram(const wchar_t* name, std::string& bytes) {
    return orvanta::readWholeFile(orvanta::moduleDirectory() + L"\\" + name, bytes) ==
           orvanta::FileRead::ok;
}

const bool testProviderSet = [] {
    std::string pem;
    const bool trusted = readBesideProgram(L"test-ca.pem", pem);
    if (trusted)
        orvanta::net::trustRootForTests(pem);
    std::string hosts;
    if (readBesideProgram(L"test-hosts.txt", hosts)) {
        std::vector<std::string> mappings;
        for (const std::string& line : orvanta::split(hosts, '\n')) {
            if (const std::string mapping = orvanta::trim(line); !mapping.empty())
                mappings.push_back(mapping);
        }
        orvanta::net::resolveForTests(std::move(mappings));
    }
    return trusted;
}();

}  // namespace
