// The embedded fonts as DirectWrite sees them: the collection over the program's three
// font resources, its loaders' contracts, and Inter text drawn from it (saved as
// fonts_draw_inter.png beside the test for a look).

#include <d2d1.h>
#include <dwrite.h>
#include <wincodec.h>
#include <windows.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "client/ui/fonts.h"

namespace orvanta::ui {
namespace {

using Microsoft::WRL::ComPtr;

// Tests of the embedded fonts go through DirectWrite's process-wide shared factory, so a loader
// registered by one loadEmbeddedFonts call can still be registered at the next. Some tests call
// the two loaders directly with hand-made keys; the drawing tests render text to a bitmap and
// count dark pixels, or record the glyph runs of a layout. Weight indexes 0, 1 and 2 mean regular,
// semibold and bold throughout. A failed creation shows only as a null pointer, since the result
// code is not returned.
ComPtr<IDWriteFactory> sharedFactory() {
    ComPtr<IDWriteFactory> factory;
    DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                        reinterpret_cast<IUnknown**>(factory.GetAddressOf()));
    return factory;
}

// Family name and weights of the collection's upright faces, in its order.
struct Family {
    std::wstring name;
    std::vector<int> weights;
};

// Reads the collection back through DirectWrite's own interfaces, so the tests compare what a text
// format would find rather than what the loader reports. Failed calls are recorded as test
// failures, but the walk goes on.
std::vector<Family> families(IDWriteFontCollection* collection) {
    std::vector<Family> result;
    for (UINT32 f = 0; f < collection->GetFontFamilyCount(); ++f) {
        ComPtr<IDWriteFontFamily> family;
        ComPtr<IDWriteLocalizedStrings> names;
        wchar_t name[128] = {};
        EXPECT_HRESULT_SUCCEEDED(collection->GetFontFamily(f, &family));
        EXPECT_HRESULT_SUCCEEDED(family->GetFamilyNames(&names));
        // Index 0 is the first name listed, whatever its language; the 128 characters include the
        // terminating null.
        EXPECT_HRESULT_SUCCEEDED(names->GetString(0, name, 128));
        Family entry{name, {}};
        for (UINT32 k = 0; k < family->GetFontCount(); ++k) {
            ComPtr<IDWriteFont> font;
            EXPECT_HRESULT_SUCCEEDED(family->GetFont(k, &font));
            // Wine lists a simulated oblique of each face too; only upright faces count.
            if (font->GetStyle() == DWRITE_FONT_STYLE_NORMAL) {
                entry.weights.push_back(font->GetWeight());
            }
        }
        // Sorting keeps the comparison with 400, 600, 700 independent of the order in which the
        // family lists its faces.
        std::sort(entry.weights.begin(), entry.weights.end());
        result.push_back(entry);
    }
    return result;
}

TEST(EmbeddedFonts, NameInterForAllThreeWeights) {
    ASSERT_EQ(fontBlobs().size(), 3u);
    const auto factory = sharedFactory();
    ASSERT_TRUE(factory);
    const EmbeddedFonts fonts = loadEmbeddedFonts(factory.Get());
    ASSERT_TRUE(fonts.collection);
    EXPECT_EQ(fonts.familyNames[0], L"Inter");
    EXPECT_EQ(fonts.familyNames[1], L"Inter");
    EXPECT_EQ(fonts.familyNames[2], L"Inter");
    const auto found = families(fonts.collection.Get());
    // This has to stop the test on failure, because found[0] is read next.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, L"Inter");
    // The parentheses around the vector keep the macro from splitting its commas into extra
    // arguments.
    EXPECT_EQ(found[0].weights, (std::vector<int>{400, 600, 700}));
}

TEST(EmbeddedFonts, LoadAgainWithTheLoadersAlreadyRegistered) {
    // A second renderer in the process: the same factory, the loaders already held.
    const auto factory = sharedFactory();
    const EmbeddedFonts first = loadEmbeddedFonts(factory.Get());
    // The first result is still alive here, so both collections exist side by side on one factory.
    const EmbeddedFonts second = loadEmbeddedFonts(factory.Get());
    EXPECT_EQ(fontBlobs().size(), 3u) << "the blobs are found once";
    ASSERT_TRUE(second.collection);
    EXPECT_EQ(second.familyNames, first.familyNames);
    EXPECT_EQ(second.familyNames[1], L"Inter");
    ASSERT_EQ(families(second.collection.Get()).size(), 1u);
    EXPECT_EQ(families(second.collection.Get())[0].weights, (std::vector<int>{400, 600, 700}));
    // Registering the same loader object once more must be refused, which shows that the loads
    // above left it registered with this factory.
    EXPECT_EQ(factory->RegisterFontFileLoader(embeddedFontFileLoader()),
              DWRITE_E_ALREADYREGISTERED);
}

TEST(EmbeddedFonts, FileLoaderRefusesBadKeysAndReadsToTheLastByte) {
    IDWriteFontFileLoader* loader = embeddedFontFileLoader();
    const auto blobs = fontBlobs();
    ASSERT_EQ(blobs.size(), 3u);

    IDWriteFontFileStream* stream = nullptr;
    // The value 0 would be a valid index; only the two-byte size is wrong, so this checks the
    // key's length and not its value.
    const std::uint16_t shortKey = 0;
    EXPECT_EQ(loader->CreateStreamFromKey(&shortKey, sizeof shortKey, &stream), E_INVALIDARG);
    EXPECT_EQ(stream, nullptr);
    // With three blobs the valid keys are 0 to 2, so 3 is the first one out of range.
    const std::uint32_t pastTheEnd = 3;
    EXPECT_EQ(loader->CreateStreamFromKey(&pastTheEnd, sizeof pastTheEnd, &stream), E_INVALIDARG);
    EXPECT_EQ(stream, nullptr);

    const std::uint32_t bold = 2;
    ASSERT_EQ(loader->CreateStreamFromKey(&bold, sizeof bold, &stream), S_OK);
    ComPtr<IDWriteFontFileStream> owned;
    // Attach takes over the reference that CreateStreamFromKey returned without adding another.
    // The raw pointer stays usable below only as long as owned holds the stream.
    owned.Attach(stream);
    UINT64 size = 0;
    EXPECT_EQ(owned->GetFileSize(&size), S_OK);
    EXPECT_EQ(size, blobs[2].size);
    // Starts at 1 so that the 0 expected below proves the call wrote the value even though it
    // returns E_NOTIMPL.
    UINT64 time = 1;
    EXPECT_EQ(owned->GetLastWriteTime(&time), E_NOTIMPL);
    EXPECT_EQ(time, 0u);

    struct Read {
        UINT64 offset, length;
        HRESULT result;
    };
    // Take a size of 1000: offset 999 with length 1 is the last byte, and offset 1000 with length
    // 0 is an empty read that is still allowed, but offset 1000 with length 1 or offset 1001 with
    // length 0 must fail. In the last row offset plus length wraps round to 0, so a range check
    // that simply adds the two would let it through.
    const std::vector<Read> reads = {
        {0, size, S_OK},       {size - 1, 1, S_OK},   {size, 0, S_OK},         {size, 1, E_FAIL},
        {0, size + 1, E_FAIL}, {size + 1, 0, E_FAIL}, {1, UINT64(-1), E_FAIL},
    };
    for (const auto& read : reads) {
        const void* start = nullptr;
        void* context = stream;  // anything but null
        EXPECT_EQ(owned->ReadFileFragment(&start, read.offset, read.length, &context), read.result)
            << read.offset << "+" << read.length;
        // The context must be overwritten with null on failed reads as well as on good ones.
        EXPECT_EQ(context, nullptr);
        if (read.result == S_OK) {
            // The fragment points straight into the blob's memory at the offset; nothing is
            // copied.
            EXPECT_EQ(start, static_cast<const std::uint8_t*>(blobs[2].data) + read.offset);
        }
    }

    void* object = nullptr;
    EXPECT_EQ(loader->QueryInterface(__uuidof(IDWriteFontFileLoader), &object), S_OK);
    EXPECT_EQ(object, loader);
    // object still holds the loader from the call before, so the null check after this line shows
    // that a refused query clears the output.
    EXPECT_EQ(loader->QueryInterface(__uuidof(IDWriteFontFileStream), &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(owned->QueryInterface(__uuidof(IDWriteFontFileLoader), &object), E_NOINTERFACE);
}

TEST(EmbeddedFonts, EnumeratorVisitsTheBlobsInResourceOrder) {
    const auto factory = sharedFactory();
    loadEmbeddedFonts(factory.Get());  // registers the file loader the references name
    ComPtr<IDWriteFontFileEnumerator> files;
    const std::uint32_t key = 0;
    ASSERT_EQ(embeddedFontCollectionLoader()->CreateEnumeratorFromKey(factory.Get(), &key,
                                                                      sizeof key, &files),
              S_OK);
    ComPtr<IDWriteFontFile> file;
    // The enumerator starts before the first file, so MoveNext has to come before every read.
    EXPECT_EQ(files->GetCurrentFontFile(&file), E_FAIL) << "no file before the first move";
    for (std::uint32_t expected = 0; expected < 3; ++expected) {
        BOOL has = FALSE;
        ASSERT_EQ(files->MoveNext(&has), S_OK);
        ASSERT_TRUE(has);
        // Drops the file of the previous round before the slot is filled again.
        ASSERT_EQ(files->GetCurrentFontFile(file.ReleaseAndGetAddressOf()), S_OK);
        const void* referenceKey = nullptr;
        UINT32 keySize = 0;
        // The key's memory belongs to the file object, so it may be read only while file still
        // holds it.
        ASSERT_EQ(file->GetReferenceKey(&referenceKey, &keySize), S_OK);
        ASSERT_EQ(keySize, 4u);
        // The key is the same four-byte blob index that CreateStreamFromKey takes, so the files
        // must come as 0, 1, 2.
        EXPECT_EQ(*static_cast<const std::uint32_t*>(referenceKey), expected);
    }
    // Starts at TRUE so that the end of the list is seen only if MoveNext writes FALSE.
    BOOL has = TRUE;
    EXPECT_EQ(files->MoveNext(&has), S_OK);
    EXPECT_FALSE(has);
    EXPECT_EQ(files->GetCurrentFontFile(file.ReleaseAndGetAddressOf()), E_FAIL);
    // The failed call must leave the pointer null, not the last file visited.
    EXPECT_EQ(file, nullptr);
}

// Draws `text` black on white in the collection's family at the given weight into a
// bitmap of width x height; returns its pixels (0xAARRGGBB) and saves it as `png`.
std::vector<std::uint32_t> drawText(const EmbeddedFonts& fonts, IDWriteFactory* factory,
                                    const wchar_t* text, int weightIndex, const wchar_t* png,
                                    UINT width, UINT height, bool rtl = false) {
    ComPtr<IWICImagingFactory> wic;
    ComPtr<ID2D1Factory> d2d;
    ComPtr<IWICBitmap> bitmap;
    ComPtr<ID2D1RenderTarget> target;
    ComPtr<IDWriteTextFormat> format;
    ComPtr<ID2D1SolidColorBrush> brush;
    // Runs parallel to fonts.familyNames: the same weightIndex picks the family name and the
    // weight.
    const DWRITE_FONT_WEIGHT weights[] = {DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_WEIGHT_SEMI_BOLD,
                                          DWRITE_FONT_WEIGHT_BOLD};
    // Zero-filled pixels count as dark in the ink checks, so when the set-up fails it is
    // ADD_FAILURE that fails the test, not the pixels returned.
    std::vector<std::uint32_t> pixels(width * height);
    // The order matters, as later calls use earlier results: the bitmap needs the imaging factory,
    // the target needs the bitmap and the Direct2D factory, and the brush needs the target. The
    // first failure skips the rest.
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory1, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&wic))) ||
        FAILED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, d2d.GetAddressOf())) ||
        FAILED(wic->CreateBitmap(width, height, GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad,
                                 &bitmap)) ||
        FAILED(d2d->CreateWicBitmapRenderTarget(bitmap.Get(), D2D1::RenderTargetProperties(),
                                                &target)) ||
        FAILED(factory->CreateTextFormat(
            fonts.familyNames[weightIndex].c_str(), fonts.collection.Get(), weights[weightIndex],
            DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, 28, L"", &format)) ||
        FAILED(target->CreateSolidColorBrush(D2D1::ColorF(0, 0, 0), &brush))) {
        ADD_FAILURE() << "Direct2D set-up failed";
        return pixels;
    }
    // With right-to-left reading, text with the default alignment starts at the right edge of the
    // rectangle.
    format->SetReadingDirection(rtl ? DWRITE_READING_DIRECTION_RIGHT_TO_LEFT
                                    : DWRITE_READING_DIRECTION_LEFT_TO_RIGHT);
    target->BeginDraw();
    target->Clear(D2D1::ColorF(1, 1, 1));
    target->DrawText(text, static_cast<UINT32>(wcslen(text)), format.Get(),
                     D2D1::RectF(8, 4, static_cast<float>(width) - 8, static_cast<float>(height)),
                     brush.Get());
    // The drawing calls return no result themselves; their errors come out here.
    EXPECT_HRESULT_SUCCEEDED(target->EndDraw());
    // Four bytes a pixel make the stride width * 4: a 360 x 48 bitmap has rows of 1440 bytes and
    // 69120 bytes in all, exactly the size of pixels.
    EXPECT_HRESULT_SUCCEEDED(bitmap->CopyPixels(nullptr, width * 4, width * height * 4,
                                                reinterpret_cast<BYTE*>(pixels.data())));

    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    // The picture is only for people to look at, so a failure to save it does not fail the test.
    if (SUCCEEDED(wic->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromFilename(png, GENERIC_WRITE)) &&
        SUCCEEDED(wic->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
        SUCCEEDED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) &&
        SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr))) {
        frame->Initialize(nullptr);
        frame->WriteSource(bitmap.Get(), nullptr);
        // The frame has to be committed before the encoder, which then finishes the file.
        frame->Commit();
        encoder->Commit();
    }
    return pixels;
}

// Columns that hold at least one dark pixel: a rough measure of how wide text came out.
int inkedColumns(const std::vector<std::uint32_t>& pixels, UINT width) {
    int columns = 0;
    for (UINT x = 0; x < width; ++x) {
        // Starting at x and stepping by width walks down one column: with width 360 and x = 5 it
        // visits 5, 365, 725 and so on.
        for (std::size_t i = x; i < pixels.size(); i += width) {
            // The low byte is blue, 255 on the white ground and near 0 inside a black glyph, so
            // one channel is enough.
            if ((pixels[i] & 0xFF) < 128) {
                ++columns;
                break;
            }
        }
    }
    return columns;
}

// Drawing needs COM for the imaging factory, and the collection built.
class EmbeddedFontsDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        // The members below are already built when this runs, so the checks see finished objects.
        // A failed check here skips the test body.
        ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        ASSERT_TRUE(factory);
        ASSERT_TRUE(fonts.collection);
    }
    void TearDown() override { CoUninitialize(); }

    ComPtr<IDWriteFactory> factory = sharedFactory();
    // Must stay declared after factory: members are initialized in declaration order, and this one
    // uses it.
    EmbeddedFonts fonts = loadEmbeddedFonts(factory.Get());
};

TEST_F(EmbeddedFontsDrawing, DrawTextInEachWeight) {
    const UINT width = 360, height = 48;
    const wchar_t* files[] = {L"fonts_draw_regular.png", L"fonts_draw_semibold.png",
                              L"fonts_draw_bold.png"};
    std::vector<int> ink;
    for (int weight = 0; weight < 3; ++weight) {
        const auto pixels = drawText(fonts, factory.Get(), L"Orvanta 0123 Inter", weight,
                                     files[weight], width, height);
        int dark = 0;
        for (std::uint32_t p : pixels) {
            dark += (p & 0xFF) < 128 ? 1 : 0;
        }
        // A floor on the ink, so that the comparison of weights below cannot pass on nearly blank
        // bitmaps.
        EXPECT_GT(dark, 400) << "weight " << weight << " drew glyphs";
        ink.push_back(dark);
        // Dark pixels alone could sit in one blot; this also asks that the text spread over more
        // than 150 of the 360 columns.
        EXPECT_GT(inkedColumns(pixels, width), 150) << weight;
    }
    // Heavier faces put more ink on the same text.
    EXPECT_LT(ink[0], ink[1]);
    EXPECT_LT(ink[1], ink[2]);
}

// Lays text out and keeps what DirectWrite would draw: per glyph run, whether its face
// is one of ours, and how many of its glyphs are the missing-glyph box (index 0).
class GlyphRunRecorder final : public IDWriteTextRenderer {
public:
    struct Run {
        bool embedded;
        UINT32 glyphs;
        UINT32 missing;
    };
    std::vector<Run> runs;

    // Hands out the pointer without counting a reference, in line with the fixed counts below.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (id == __uuidof(IUnknown) || id == __uuidof(IDWritePixelSnapping) ||
            id == __uuidof(IDWriteTextRenderer)) {
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The recorder is a local variable and never deletes itself, so the counts are constants; it
    // has to outlive the Draw call that uses it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE IsPixelSnappingDisabled(void*, BOOL* disabled) override {
        *disabled = FALSE;
        return S_OK;
    }
    // The identity transform and one pixel per DIP leave the layout's coordinates unscaled.
    HRESULT STDMETHODCALLTYPE GetCurrentTransform(void*, DWRITE_MATRIX* transform) override {
        *transform = {1, 0, 0, 1, 0, 0};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPixelsPerDip(void*, FLOAT* pixels) override {
        *pixels = 1;
        return S_OK;
    }
    // A glyph run has a single font face, so text that falls back to another font arrives as
    // separate runs, and each can be judged as ours or not.
    HRESULT STDMETHODCALLTYPE DrawGlyphRun(void*, FLOAT, FLOAT, DWRITE_MEASURING_MODE,
                                           const DWRITE_GLYPH_RUN* run,
                                           const DWRITE_GLYPH_RUN_DESCRIPTION*,
                                           IUnknown*) override {
        // embedded starts as false, so a face whose file or loader can't be fetched counts as a
        // system font.
        Run recorded{false, run->glyphCount, 0};
        for (UINT32 k = 0; k < run->glyphCount; ++k) {
            recorded.missing += run->glyphIndices[k] == 0 ? 1 : 0;
        }
        // On input this is the room in the array, one file pointer; GetFiles overwrites it with
        // the number of files.
        UINT32 fileCount = 1;
        ComPtr<IDWriteFontFile> file;
        ComPtr<IDWriteFontFileLoader> loader;
        if (SUCCEEDED(run->fontFace->GetFiles(&fileCount, file.GetAddressOf())) && file &&
            SUCCEEDED(file->GetLoader(&loader))) {
            // Compares object identity, which works because the file returns the very loader it
            // was created with.
            recorded.embedded = loader.Get() == embeddedFontFileLoader();
        }
        runs.push_back(recorded);
        return S_OK;
    }
    // Decorations and inline objects are not recorded; S_OK here and in the two methods below lets
    // the layout go on drawing.
    HRESULT STDMETHODCALLTYPE DrawUnderline(void*, FLOAT, FLOAT, const DWRITE_UNDERLINE*,
                                            IUnknown*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawStrikethrough(void*, FLOAT, FLOAT, const DWRITE_STRIKETHROUGH*,
                                                IUnknown*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawInlineObject(void*, FLOAT, FLOAT, IDWriteInlineObject*, BOOL,
                                               BOOL, IUnknown*) override {
        return S_OK;
    }
};

// Text in the scripts Inter lacks comes from the system's fonts, as on Windows. Under Wine
// that needs fonts with those scripts on the machine (scripts/setup installs Debian's
// Noto faces; Wine lists the machine's fonts in every prefix).
TEST_F(EmbeddedFontsDrawing, LeaveScriptsInterLacksToTheSystemFonts) {
    struct Case {
        // Used only in failure messages and in the name of the saved picture.
        const wchar_t* language;
        std::wstring text;
        // Applies only to the picture drawn by drawText; the layout that is recorded keeps the
        // default direction.
        bool rtl;
    };
    const std::vector<Case> cases = {
        {L"fa", L"\u0627\u062A\u0635\u0627\u0644 \u0628\u0631\u0642\u0631\u0627\u0631 \u0634\u062F",
         true},
        {L"ar", L"\u062A\u0645 \u0627\u0644\u0627\u062A\u0635\u0627\u0644", true},
        {L"zh", L"\u5DF2\u8FDE\u63A5\u5230\u670D\u52A1\u5668", false},
    };
    for (const auto& c : cases) {
        ComPtr<IDWriteTextFormat> format;
        ComPtr<IDWriteTextLayout> layout;
        ASSERT_HRESULT_SUCCEEDED(factory->CreateTextFormat(
            fonts.familyNames[0].c_str(), fonts.collection.Get(), DWRITE_FONT_WEIGHT_NORMAL,
            DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, 20, L"", &format));
        ASSERT_HRESULT_SUCCEEDED(factory->CreateTextLayout(
            c.text.c_str(), static_cast<UINT32>(c.text.size()), format.Get(), 400, 40, &layout));
        // A new recorder for each case keeps the runs of one language out of the next one's
        // totals.
        GlyphRunRecorder recorder;
        ASSERT_HRESULT_SUCCEEDED(layout->Draw(nullptr, &recorder, 0, 0));
        UINT32 glyphs = 0, missing = 0;
        for (const auto& run : recorder.runs) {
            glyphs += run.glyphs;
            missing += run.missing;
            // A run of a single glyph in Inter is tolerated, as a space between words may be; two
            // or more in one run mean that Inter was used for the script itself.
            EXPECT_FALSE(run.embedded && run.glyphs > 1) << c.language << ": a run in Inter";
        }
        // Guards the other checks, which would pass with no runs at all. The limit is loose
        // because shaping can join letters; the shortest text has seven characters.
        EXPECT_GT(glyphs, 3u) << c.language;
        EXPECT_EQ(missing, 0u) << c.language << ": missing-glyph boxes";

        const std::wstring png = std::wstring(L"fonts_draw_") + c.language + L".png";
        const auto pixels =
            drawText(fonts, factory.Get(), c.text.c_str(), 0, png.c_str(), 360, 48, c.rtl);
        // The limit is lower than for the Latin sample because these texts are shorter.
        EXPECT_GT(inkedColumns(pixels, 360), 60) << c.language;
    }
}

}  // namespace
}  // namespace orvanta::ui
