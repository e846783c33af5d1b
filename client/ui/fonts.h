#pragma once

// The embedded Inter faces as a DirectWrite font collection. Windows only: include this
// header from *_win.cpp files.
//
// The program carries its fonts as RCDATA resources "FONT_INTER_REGULAR",
// "FONT_INTER_SEMIBOLD" and "FONT_INTER_BOLD" (TrueType). DirectWrite cannot read
// resources, so a custom collection loader and file loader serve their bytes from the
// mapped image; nothing is copied. A font file key is the 4-byte index of a blob; the
// collection key is four zero bytes.
//
// UI thread only; DirectWrite may call the loaders' streams and enumerators from there.

#include <dwrite.h>
#include <wrl/client.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace orvanta::ui {

// One embedded font file: its bytes inside the program's image.
struct FontBlob {
    const void* data;
    std::uint32_t size;
};

// The font resources found in the program's own module, in the order regular, semibold,
// bold; a resource that is missing or empty is skipped. Filled on the first call and
// kept, unchanged, until the process ends.
std::span<const FontBlob> fontBlobs();

// What loadEmbeddedFonts built.
struct EmbeddedFonts {
    // The collection over the blobs; null when none was built (text then uses the
    // system collection).
    Microsoft::WRL::ComPtr<IDWriteFontCollection> collection;
    // Family names for the weights regular (400), semibold (600) and bold (700), indexed
    // by a text style's weight: the family of the collection's upright face of exactly
    // that weight (the last one found), else "Segoe UI".
    std::array<std::wstring, 3> familyNames{L"Segoe UI", L"Segoe UI", L"Segoe UI"};
};

// Registers the static file and collection loaders with `factory` (a loader that the
// factory already holds counts as registered, so a second call, or a second renderer on
// the shared factory, gets the same fonts) and builds the collection over fontBlobs().
// Any failure leaves "Segoe UI" in every slot it did not fill; no blobs, or a loader
// refused, gives no collection at all.
EmbeddedFonts loadEmbeddedFonts(IDWriteFactory* factory);

// The static loaders, as DirectWrite sees them. They count no references and outlive
// every DirectWrite object. CreateStreamFromKey refuses (E_INVALIDARG) a key that is not
// 4 bytes or names no blob; a stream's ReadFileFragment refuses (E_FAIL) a range beyond
// its blob.
IDWriteFontFileLoader* embeddedFontFileLoader();
IDWriteFontCollectionLoader* embeddedFontCollectionLoader();

}  // namespace orvanta::ui
