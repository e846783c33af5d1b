/*
 * Finds the font resources in the running program and offers them to DirectWrite as one custom
 * collection. loadEmbeddedFonts registers the two static loaders, then asks the factory for the
 * collection. During that work DirectWrite calls back: the collection loader makes an enumerator,
 * the enumerator makes one file reference for each blob, and the file loader turns a reference's
 * key into a stream over that blob. Enumerator and file loader share the list behind fontBlobs(),
 * and the keys are positions in it, so its order must not change once references exist. Family
 * names are read back from the finished collection.
 */
#include <windows.h>

#include "client/ui/fonts.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace orvanta::ui {
namespace {

using Microsoft::WRL::ComPtr;

constexpr const wchar_t* fontResourceNames[] = {L"FONT_INTER_REGULAR", L"FONT_INTER_SEMIBOLD",
                                                L"FONT_INTER_BOLD"};

// IUnknown of a heap object that DirectWrite owns: counted atomically, freed at zero.
template <class Interface>
class Counted : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) final {
        if (id == __uuidof(IUnknown) || id == __uuidof(Interface)) {
            AddRef();
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() final { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() final {
        // The count is kept in a local because references_ is gone once the object has deleted
        // itself.
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

protected:
    virtual ~Counted() = default;

private:
    // Starts at one, the creator's own reference, so a pointer fresh from `new` can be handed out
    // without an AddRef.
    std::atomic<ULONG> references_{1};
};

// IUnknown of a static object, which outlives DirectWrite: counting would serve nothing.
template <class Interface>
class Static : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) final {
        if (id == __uuidof(IUnknown) || id == __uuidof(Interface)) {
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed answers that never reach zero, so no caller sees its Release as the last one.
    ULONG STDMETHODCALLTYPE AddRef() final { return 2; }
    ULONG STDMETHODCALLTYPE Release() final { return 1; }
};

// A read-only stream over one blob; DirectWrite frees it through Release.
class MemoryStream final : public Counted<IDWriteFontFileStream> {
public:
    explicit MemoryStream(FontBlob blob) : blob_(blob) {}

    HRESULT STDMETHODCALLTYPE ReadFileFragment(const void** start, UINT64 offset, UINT64 size,
                                               void** context) override {
        *context = nullptr;
        // Subtracting after the first test avoids offset + size, which could wrap around in 64
        // bits. With a 100-byte blob, offset 90 and size 20 leave 10 < 20 and are refused; offset
        // 100 with size 0 passes as an empty read.
        if (offset > blob_.size || blob_.size - offset < size) {
            *start = nullptr;
            return E_FAIL;
        }
        *start = static_cast<const std::uint8_t*>(blob_.data) + offset;
        return S_OK;
    }
    // Nothing to give back: a fragment is a pointer into the blob itself and its context is null.
    void STDMETHODCALLTYPE ReleaseFileFragment(void*) override {}
    HRESULT STDMETHODCALLTYPE GetFileSize(UINT64* size) override {
        *size = blob_.size;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetLastWriteTime(UINT64* time) override {
        *time = 0;
        return E_NOTIMPL;
    }

private:
    FontBlob blob_;
};

// The one file loader: a key is the 4-byte index of a blob.
class MemoryFileLoader final : public Static<IDWriteFontFileLoader> {
public:
    HRESULT STDMETHODCALLTYPE CreateStreamFromKey(const void* key, UINT32 keySize,
                                                  IDWriteFontFileStream** stream) override {
        *stream = nullptr;
        std::uint32_t index = 0;
        if (key == nullptr || keySize != sizeof index) {
            return E_INVALIDARG;
        }
        // Copied rather than cast, since the key arrives as a plain void pointer with no stated
        // alignment.
        std::memcpy(&index, key, sizeof index);
        const auto blobs = fontBlobs();
        if (index >= blobs.size()) {
            return E_INVALIDARG;
        }
        *stream = new MemoryStream(blobs[index]);
        return S_OK;
    }
};

MemoryFileLoader fileLoader;

// Walks the blobs in resource order, one font file reference each.
class FileEnumerator final : public Counted<IDWriteFontFileEnumerator> {
public:
    explicit FileEnumerator(IDWriteFactory* factory) : factory_(factory) {}

    HRESULT STDMETHODCALLTYPE MoveNext(BOOL* hasCurrentFile) override {
        // Dropped before the end test, so that GetCurrentFontFile fails once the walk has run past
        // the last blob.
        current_.Reset();
        *hasCurrentFile = FALSE;
        // Running out of blobs is a normal end, reported as success with no current file; a
        // failure code is left for a reference that could not be made.
        if (next_ >= fontBlobs().size()) {
            return S_OK;
        }
        const std::uint32_t key = next_++;
        const HRESULT result = factory_->CreateCustomFontFileReference(
            &key, sizeof key, &fileLoader, current_.ReleaseAndGetAddressOf());
        if (SUCCEEDED(result)) {
            *hasCurrentFile = TRUE;
        }
        return result;
    }
    // The temporary ComPtr adds a reference and Detach passes it to the caller, while current_
    // keeps its own.
    HRESULT STDMETHODCALLTYPE GetCurrentFontFile(IDWriteFontFile** file) override {
        if (!current_) {
            *file = nullptr;
            return E_FAIL;
        }
        *file = ComPtr<IDWriteFontFile>(current_).Detach();
        return S_OK;
    }

private:
    ComPtr<IDWriteFactory> factory_;
    ComPtr<IDWriteFontFile> current_;
    std::uint32_t next_ = 0;
};

// The one collection loader: the key carries no meaning, every collection is all blobs.
class CollectionLoader final : public Static<IDWriteFontCollectionLoader> {
public:
    HRESULT STDMETHODCALLTYPE
    CreateEnumeratorFromKey(IDWriteFactory* factory, const void*, UINT32,
                            IDWriteFontFileEnumerator** enumerator) override {
        *enumerator = new FileEnumerator(factory);
        return S_OK;
    }
};

CollectionLoader collectionLoader;

// Each call runs only if the one before it succeeded, and a name without usable data adds no
// entry. Later blobs then move up: without the semibold resource, bold has index 1, not 2. The
// pointers need no release, as resource data stays mapped as long as its module is loaded.
std::vector<FontBlob> findFontBlobs() {
    std::vector<FontBlob> blobs;
    HMODULE program = GetModuleHandleW(nullptr);
    for (const wchar_t* name : fontResourceNames) {
        HRSRC found = FindResourceW(program, name, RT_RCDATA);
        HGLOBAL loaded = found != nullptr ? LoadResource(program, found) : nullptr;
        const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
        const DWORD size = found != nullptr ? SizeofResource(program, found) : 0;
        if (data != nullptr && size > 0) {
            blobs.push_back({data, size});
        }
    }
    return blobs;
}

bool registered(HRESULT result) {
    return SUCCEEDED(result) || result == DWRITE_E_ALREADYREGISTERED;
}

// The first of a family's names, as DirectWrite lists them; empty when it has none.
std::wstring firstFamilyName(IDWriteFontFamily* family) {
    ComPtr<IDWriteLocalizedStrings> names;
    wchar_t name[128] = {};
    // The buffer's 128 characters include the terminator; a longer name makes GetString fail and
    // counts as no name.
    if (FAILED(family->GetFamilyNames(&names)) || names->GetCount() == 0 ||
        FAILED(names->GetString(0, name, 128))) {
        return {};
    }
    return name;
}

void takeFamilyNames(IDWriteFontCollection* collection, std::array<std::wstring, 3>& names) {
    for (UINT32 f = 0; f < collection->GetFontFamilyCount(); ++f) {
        ComPtr<IDWriteFontFamily> family;
        if (FAILED(collection->GetFontFamily(f, &family))) {
            continue;
        }
        const std::wstring name = firstFamilyName(family.Get());
        // A family without a name is passed over whole, so an empty string never replaces a
        // fallback name.
        for (UINT32 k = 0; !name.empty() && k < family->GetFontCount(); ++k) {
            ComPtr<IDWriteFont> font;
            if (FAILED(family->GetFont(k, &font)) || font->GetStyle() != DWRITE_FONT_STYLE_NORMAL) {
                continue;
            }
            // Weights must match exactly: a medium face (500) fills no slot, and that slot keeps
            // the name it had.
            switch (font->GetWeight()) {
                case DWRITE_FONT_WEIGHT_NORMAL:
                    names[0] = name;
                    break;
                case DWRITE_FONT_WEIGHT_SEMI_BOLD:
                    names[1] = name;
                    break;
                case DWRITE_FONT_WEIGHT_BOLD:
                    names[2] = name;
                    break;
                default:
                    break;
            }
        }
    }
}

}  // namespace

std::span<const FontBlob> fontBlobs() {
    // Found once: a second renderer must not append the same fonts again.
    static const std::vector<FontBlob> blobs = findFontBlobs();
    return blobs;
}

IDWriteFontFileLoader* embeddedFontFileLoader() {
    return &fileLoader;
}

IDWriteFontCollectionLoader* embeddedFontCollectionLoader() {
    return &collectionLoader;
}

EmbeddedFonts loadEmbeddedFonts(IDWriteFactory* factory) {
    EmbeddedFonts fonts;
    if (factory == nullptr || fontBlobs().empty()) {
        return fonts;
    }
    // Both loaders must be registered before the collection is created, because building it
    // already goes through them: the enumerator's file references name fileLoader.
    if (!registered(factory->RegisterFontFileLoader(&fileLoader)) ||
        !registered(factory->RegisterFontCollectionLoader(&collectionLoader))) {
        return fonts;
    }
    const std::uint32_t key = 0;
    // CollectionLoader ignores the key, so its value does not affect which fonts are listed.
    if (FAILED(factory->CreateCustomFontCollection(&collectionLoader, &key, sizeof key,
                                                   fonts.collection.ReleaseAndGetAddressOf()))) {
        fonts.collection.Reset();
        return fonts;
    }
    takeFamilyNames(fonts.collection.Get(), fonts.familyNames);
    return fonts;
}

}  // namespace orvanta::ui
