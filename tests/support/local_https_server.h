#pragma once

// The loopback HTTPS server of tests/support/https_server.py as a test sees it: the
// ports its fixture wrote, its throwaway CA trusted for every fetch of the process, and
// the folder whose "files" subfolder it serves.

#include "tests/support/net_testing.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace orvanta::test {

struct LocalHttpsServer {
    std::string directory;
    int main = 0;       // trusted through the test CA
    int other = 0;      // a second trusted origin
    int untrusted = 0;  // certificate from a CA nobody trusts
    int plain = 0;      // plain HTTP

    // Reads the fixture's folder and trusts its CA; throws when the server is not running.
    static LocalHttpsServer open(const std::string& directory) {
        LocalHttpsServer server;
        server.directory = directory;
        std::istringstream ports(readFile(directory + "/ports"));
        ports >> server.main >> server.other >> server.untrusted >> server.plain;
        const std::string ca = readFile(directory + "/ca.pem");
        if (!ports || ca.empty()) {
            throw std::runtime_error("the test server in " + directory + " is not running");
        }
        net::trustRootForTests(ca);
        return server;
    }

    std::string url(int port, const std::string& pathAndQuery) const {
        return "https://127.0.0.1:" + std::to_string(port) + pathAndQuery;
    }

    // Puts a file where /file?name=... and /provider?name=... find it.
    void putFile(const std::string& name, const std::string& bytes) const {
        std::ofstream file(directory + "/files/" + name, std::ios::binary | std::ios::trunc);
        file << bytes;
        if (!file) {
            throw std::runtime_error("cannot write the served file " + name);
        }
    }

    // Everything but ASCII letters, digits, '-', '.', '_' and '~' as %XX, for a URL inside
    // a query value.
    static std::string percentEncoded(const std::string& text) {
        static const char digits[] = "0123456789ABCDEF";
        std::string encoded;
        for (unsigned char c : text) {
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '.' || c == '_' || c == '~') {
                encoded += static_cast<char>(c);
            } else {
                encoded += '%';
                encoded += digits[c >> 4];
                encoded += digits[c & 15];
            }
        }
        return encoded;
    }

    static std::string readFile(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
};

}  // namespace orvanta::test
