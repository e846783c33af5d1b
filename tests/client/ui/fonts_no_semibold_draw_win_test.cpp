// A program whose semibold font resource is missing: regular and bold still come from
// the embedded Inter, semibold text asks for "Segoe UI".

#include <dwrite.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include "client/ui/fonts.h"

namespace orvanta::ui {
namespace {

using Microsoft::WRL::ComPtr;

TEST(EmbeddedFontsWithoutSemibold, FallBackToSegoeUiForSemiboldOnly) {
    ComPtr<IDWriteFactory> factory;
    ASSERT_HRESULT_SUCCEEDED(
        DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                            reinterpret_cast<IUnknown**>(factory.GetAddressOf())));
    ASSERT_EQ(fontBlobs().size(), 2u);
    const EmbeddedFonts fonts = loadEmbeddedFonts(factory.Get());
    ASSERT_TRUE(fonts.collection);
    EXPECT_EQ(fonts.familyNames[0], L"Inter");
    EXPECT_EQ(fonts.familyNames[1], L"Segoe UI");
    EXPECT_EQ(fonts.familyNames[2], L"Inter");

    // The key of the missing face is no longer valid: the bold face now has index 1.
    IDWriteFontFileStream* stream = nullptr;
    const std::uint32_t third = 2;
    EXPECT_EQ(embeddedFontFileLoader()->CreateStreamFromKey(&third, sizeof third, &stream),
              E_INVALIDARG);

    // Semibold text formats name "Segoe UI" in the embedded collection.
    ComPtr<IDWriteTextFormat> format;
    ASSERT_HRESULT_SUCCEEDED(factory->CreateTextFormat(
        fonts.familyNames[1].c_str(), fonts.collection.Get(), DWRITE_FONT_WEIGHT_SEMI_BOLD,
        DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, 14, L"", &format));
    wchar_t family[32] = {};
    ASSERT_HRESULT_SUCCEEDED(format->GetFontFamilyName(family, 32));
    EXPECT_STREQ(family, L"Segoe UI");
    ComPtr<IDWriteFontCollection> collection;
    ASSERT_HRESULT_SUCCEEDED(format->GetFontCollection(&collection));
    EXPECT_EQ(collection.Get(), fonts.collection.Get());
}

}  // namespace
}  // namespace orvanta::ui
