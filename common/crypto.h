#pragma once

// SHA-256 digests and the check of signed JSON documents, over mbedTLS; digests use the
// processor's SHA instructions where it has them (see sha256_instructions.h), and
// mbedTLS's portable code elsewhere.
//
// Every function is re-entrant and shares no state; a Sha256Context belongs to one
// thread at a time. Nothing here throws for bad input (only memory exhaustion escapes).
// Hex output is two lower-case digits per byte, high half first.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>


namespace orvanta {

struct Sha256State;

struct Sha256StateDelete {
    void operator()(Sha256State* state) const;
};

// Owning handle of one streaming SHA-256 state on the heap; moves, never copies. The
// state is cleared and freed when the handle is destroyed or passed to sha256Free.
using Sha256Context = std::unique_ptr<Sha256State, Sha256StateDelete>;

// 64 lower-case hex digits of the SHA-256 of `bytes`.
std::string sha256Hex(std::string_view bytes);

// Streaming form for large inputs: sha256Begin, any number of sha256Update, one
// sha256FinishHex. The integer results are mbedTLS's (0 on success).
//
// sha256Begin replaces whatever the handle held with a new state started as SHA-256.
int sha256Begin(Sha256Context& context);

// The code a digest runs on. sha256Begin takes the instructions exactly when
// hasSha256Instructions() is true; naming the path lets both be checked on one machine.
enum class Sha256Path { portable, instructions };

// sha256Begin on the named path. The instruction path on a processor without the
// instructions is refused with mbedTLS's bad-input error and leaves the handle empty.
int sha256Begin(Sha256Context& context, Sha256Path path);
// Feeds `size` bytes; an empty handle gives an mbedTLS bad-input error.
int sha256Update(Sha256Context& context, const void* data, std::size_t size);
// The digest of everything fed so far as 64 hex digits; "" for an empty handle.
std::string sha256FinishHex(Sha256Context& context);
// Clears and frees the state and leaves the handle empty.
void sha256Free(Sha256Context& context);

// Overwrites `size` bytes at `bytes` with zeros, in a way the compiler may not drop.
void wipeBytes(void* bytes, std::size_t size);

// Storage that is overwritten with zeros before it goes back to the heap: for plaintext
// that holds secrets (the stored list's links carry their tokens). A text that grows
// wipes each buffer it leaves behind, not only its last one.
template <typename T>
struct WipingAllocator {
    using value_type = T;

    WipingAllocator() = default;
    template <typename U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) { return std::allocator<T>().allocate(count); }
    void deallocate(T* block, std::size_t count) noexcept {
        wipeBytes(block, count * sizeof(T));
        std::allocator<T>().deallocate(block, count);
    }
    template <typename U>
    bool operator==(const WipingAllocator<U>&) const noexcept {
        return true;
    }
};

// Text whose every heap buffer is wiped when it is given back. Short texts live inside
// the object itself, where the heap never sees them.
using SecretText = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

// Strict standard base64 ('+' and '/'): the length without line breaks is a multiple of
// 4 with at most two '=' at the very end. The URL-safe alphabet, a missing '=', inner
// spaces and any other byte are refused (no value). Line breaks, and spaces at the end
// of a line or of the text, are passed over. The empty text decodes to "".
std::optional<std::string> base64Decode(const std::string& text);

// Checks a signed document, a JSON object whose members "payload" and "signature" are
// standard base64 strings: the payload bytes (JSON text for the caller to read) and an
// ECDSA signature in DER form over their SHA-256. `publicKeyPem` is the caller's built-in
// key, a PEM SubjectPublicKeyInfo of a P-256 key. Other members are ignored.
//
// Returns the decoded payload when the signature is good. Every refusal gives no value
// and no reason: text that is not a JSON object, a missing or non-string member, bad
// base64, an empty payload or signature, a key that does not parse or is not for ECDSA,
// a signature that does not verify. The payload's content is not looked at.
std::optional<std::string> verifySignedDocument(std::string_view document,
                                                const std::string& publicKeyPem);

}  // namespace orvanta
