#pragma once

// Signed documents made at test time: a key pair made for the test run, whose public half
// the code under test is given in place of the built-in key.

#include <memory>
#include <string>
#include <string_view>

namespace orvanta::test {

class DocumentSigner {
public:
    // ECDSA P-256 is what signed documents use; an RSA key stands for a key of the wrong kind.
    enum class KeyType { p256, rsa };

    explicit DocumentSigner(KeyType type = KeyType::p256);
    ~DocumentSigner();
    DocumentSigner(const DocumentSigner&) = delete;
    DocumentSigner& operator=(const DocumentSigner&) = delete;

    // The PEM SubjectPublicKeyInfo of the key.
    std::string publicKeyPem() const;
    // The DER signature over the SHA-256 of `bytes`.
    std::string signature(std::string_view bytes) const;
    // {"payload": base64 of `payload`, "signature": base64 of signature(payload)}.
    std::string sign(const std::string& payload) const;

private:
    struct State;
    std::unique_ptr<State> state;
};

}  // namespace orvanta::test
