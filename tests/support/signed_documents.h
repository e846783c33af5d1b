#pragma once

// Signed documents made at test time: a P-256 key pair made for the test run, whose
// public half the code under test is given in place of the built-in key.

#include <memory>
#include <string>

namespace orvanta::test {

class DocumentSigner {
public:
    DocumentSigner();
    ~DocumentSigner();
    DocumentSigner(const DocumentSigner&) = delete;
    DocumentSigner& operator=(const DocumentSigner&) = delete;

    // The PEM SubjectPublicKeyInfo of the key.
    std::string publicKeyPem() const;
    // {"payload": base64 of `payload`, "signature": base64 of the DER ECDSA signature
    // over its SHA-256}.
    std::string sign(const std::string& payload) const;

private:
    struct State;
    std::unique_ptr<State> state;
};

}  // namespace orvanta::test
