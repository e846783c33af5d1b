/*
 * Tests how installReconnectFilters drives the Windows Filtering Platform. One test uses the real
 * platform, where opening the engine fails; the others pass in fakePlatform, a table of functions
 * that record each call in the global seen and translate the Windows structures back into
 * ReconnectFilter values. The record can then be compared with reconnectFilterPlan and with the
 * expected order of calls. Setting seen.failAt makes one named call fail. Since seen is shared,
 * each run with the fake must reset it first.
 */
#include "service/reconnect_filters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace orvanta::service {
namespace {

// Wine's filtering platform cannot open an engine; nothing after the open may be called
// there (some of its stubs end the process), so this is the one path that runs.
TEST(ReconnectFilters, reportsAFailedEngineOpenAndKeepsNoEngine) {
    FilterEngineHandle engine = nullptr;
    std::string error =
        installReconnectFilters(engine, L"C:\\Orvanta\\core\\xray.exe", 0x35000001000000);
    // Finding the prefix at position 0 checks how the text starts; the code after the colon may
    // vary but must not be 0, which would mean success.
    EXPECT_EQ(error.rfind("wfp_open:", 0), 0u) << error;
    EXPECT_NE(error, "wfp_open:0");
    EXPECT_EQ(engine, nullptr);
    // Closing a handle that is already null must be accepted and leave it null.
    closeFilterEngine(engine);
    EXPECT_EQ(engine, nullptr);
}

// The documented identifiers of the layers and condition fields.
constexpr GUID layerV4 = {
    0xc38d57d1, 0x05a7, 0x4c33, {0x90, 0x4f, 0x7f, 0xbc, 0xee, 0xe6, 0x0e, 0x82}};
constexpr GUID layerV6 = {
    0x4a72393b, 0x319f, 0x44bc, {0x84, 0xc3, 0xba, 0x54, 0xdc, 0xb3, 0xb6, 0xb4}};
const std::pair<GUID, FilterField> fieldKeys[] = {
    {{0xd78e1e87, 0x8644, 0x4ea5, {0x94, 0x37, 0xd8, 0x09, 0xec, 0xef, 0xc9, 0x71}},
     FilterField::appId},
    {{0x632ce23b, 0x5167, 0x435c, {0x86, 0xd7, 0xe9, 0x03, 0x68, 0x4a, 0xa8, 0x0c}},
     FilterField::flags},
    {{0x4cd62a49, 0x59c3, 0x4969, {0xb7, 0xf3, 0xbd, 0xa5, 0xd3, 0x28, 0x90, 0xa4}},
     FilterField::localInterface},
    {{0x3971ef2b, 0x623e, 0x4f9a, {0x8c, 0xb1, 0x6e, 0x79, 0xb8, 0x06, 0xb9, 0xa7}},
     FilterField::ipProtocol},
    {{0x0c1ba1af, 0x5765, 0x453f, {0xaf, 0x22, 0xa8, 0xf7, 0x91, 0xac, 0x77, 0x5b}},
     FilterField::localPort},
    {{0xc35a604d, 0xd22b, 0x4e1a, {0x91, 0xb4, 0x68, 0xf6, 0x74, 0xee, 0x67, 0x4b}},
     FilterField::remotePort},
};

// Comparing bytes works because a GUID has no padding: 4 + 2 + 2 + 8 bytes fill its 16.
bool sameGuid(const GUID& left, const GUID& right) {
    return std::memcmp(&left, &right, sizeof left) == 0;
}

// What the fake platform was asked, read back into the portable description; the app
// identifier is recorded as value 1 when it is the blob the fake handed out.
struct Seen {
    std::vector<std::string> calls;
    std::wstring appPath;
    UINT32 sessionFlags = 0;
    std::wstring sessionName;
    GUID sublayerKey{};
    UINT16 sublayerWeight = 0;
    // Starts true and turns false for good at the first filter that names another sublayer.
    bool filtersInSublayer = true;
    std::vector<ReconnectFilter> filters;
    std::string failAt;  // the call that fails, with the filter's number for "filter"
};

Seen seen;
// Never dereferenced; the fakes only compare it, so any value that is not null would do.
HANDLE const fakeEngine = reinterpret_cast<HANDLE>(0x5150);
UINT8 appIdBytes[] = {1, 2, 3};
FWP_BYTE_BLOB appIdBlob{sizeof appIdBytes, appIdBytes};
constexpr DWORD failureCode = 1234;

// Records the call before deciding its result, so a failing call also appears in the list. With
// failAt empty no call name matches and everything succeeds.
DWORD outcome(const std::string& call) {
    seen.calls.push_back(call);
    return call == seen.failAt ? failureCode : ERROR_SUCCESS;
}

// Hands out the handle even when the call is told to fail. The caller must still end with a null
// engine and must not close it, which the "open" row checks.
DWORD WINAPI engineOpen(const wchar_t*, UINT32, SEC_WINNT_AUTH_IDENTITY_W*,
                        const FWPM_SESSION0* session, HANDLE* engine) {
    seen.sessionFlags = session->flags;
    seen.sessionName = session->displayData.name;
    *engine = fakeEngine;
    return outcome("open");
}

// Hands out the blob on failure too, and the "app id" row expects that it is then not freed.
DWORD WINAPI getAppId(const wchar_t* path, FWP_BYTE_BLOB** appId) {
    seen.appPath = path;
    *appId = &appIdBlob;
    return outcome("app id");
}

// Does not go through outcome, as it returns nothing and so cannot fail. A pointer other than the
// handed-out blob gets its own name and breaks the comparison of calls.
void WINAPI freeMemory(void** memory) {
    seen.calls.push_back(*memory == &appIdBlob ? "free app id" : "free other");
    *memory = nullptr;
}

// A wrong handle changes the recorded name, so it shows up as a difference in the list of calls.
DWORD WINAPI transactionBegin(HANDLE engine, UINT32) {
    return outcome(engine == fakeEngine ? "begin" : "begin elsewhere");
}

DWORD WINAPI subLayerAdd(HANDLE, const FWPM_SUBLAYER0* sublayer, PSECURITY_DESCRIPTOR) {
    seen.sublayerKey = sublayer->subLayerKey;
    seen.sublayerWeight = sublayer->weight;
    return outcome("sublayer");
}

FilterCondition readCondition(const FWPM_FILTER_CONDITION0& condition) {
    FilterCondition read{};
    for (const auto& [key, field] : fieldKeys) {
        if (sameGuid(key, condition.fieldKey))
            read.field = field;
    }
    read.match = condition.matchType == FWP_MATCH_FLAGS_ALL_SET ? FilterMatch::flagsAllSet
                                                                : FilterMatch::equal;
    const FWP_CONDITION_VALUE0& value = condition.conditionValue;
    switch (value.type) {
        case FWP_BYTE_BLOB_TYPE:
            read.type = FilterValueType::byteBlob;
            // Compares the pointer, not the bytes: 1 means the condition carries the very blob
            // that getAppId handed out.
            read.value = value.byteBlob == &appIdBlob ? 1 : 0;
            break;
        case FWP_UINT8:
            read.type = FilterValueType::uint8;
            read.value = value.uint8;
            break;
        case FWP_UINT16:
            read.type = FilterValueType::uint16;
            read.value = value.uint16;
            break;
        case FWP_UINT32:
            read.type = FilterValueType::uint32;
            read.value = value.uint32;
            break;
        default:  // a 64-bit value is read through its pointer while the call lasts
            read.type = FilterValueType::uint64;
            // A type that is not handled here ends up as 0xBAD, which differs from the planned
            // adapter value and so fails the comparison.
            read.value = value.type == FWP_UINT64 ? *value.uint64 : 0xBAD;
            break;
    }
    return read;
}

DWORD WINAPI filterAdd(HANDLE, const FWPM_FILTER0* filter, PSECURITY_DESCRIPTOR, UINT64*) {
    ReconnectFilter read{};
    read.layer = sameGuid(filter->layerKey, layerV4) ? FilterLayer::aleAuthConnectV4
                                                     : FilterLayer::aleAuthConnectV6;
    // The choice above reads any layer that is not V4 as V6, so this check catches a third one.
    EXPECT_TRUE(sameGuid(filter->layerKey, layerV4) || sameGuid(filter->layerKey, layerV6));
    // Relies on the key stored by subLayerAdd, so the sublayer has to be added before its filters.
    seen.filtersInSublayer =
        seen.filtersInSublayer && sameGuid(filter->subLayerKey, seen.sublayerKey);
    // The planned weights go no higher than 15, so 0xFF marks a weight of another type and cannot
    // match.
    read.weight = filter->weight.type == FWP_UINT8 ? filter->weight.uint8 : 0xFF;
    read.clearActionRight = (filter->flags & 0x00000008) != 0;
    for (UINT32 index = 0; index < filter->numFilterConditions; ++index)
        read.conditions.push_back(readCondition(filter->filterCondition[index]));
    read.action =
        filter->action.type == FWP_ACTION_PERMIT ? FilterAction::permit : FilterAction::block;
    // Stored before the name is formed, so numbering starts at 1 and the failing filter is counted
    // too.
    seen.filters.push_back(read);
    return outcome("filter " + std::to_string(seen.filters.size()));
}

DWORD WINAPI transactionCommit(HANDLE) {
    return outcome("commit");
}

DWORD WINAPI transactionAbort(HANDLE) {
    return outcome("abort");
}

DWORD WINAPI engineClose(HANDLE engine) {
    return outcome(engine == fakeEngine ? "close" : "close elsewhere");
}

// The entries go by position. The last three functions share one signature, so the compiler would
// not notice if two of them were swapped.
const FilteringPlatform fakePlatform{engineOpen,        getAppId,         freeMemory,
                                     transactionBegin,  subLayerAdd,      filterAdd,
                                     transactionCommit, transactionAbort, engineClose};

// Not zero, so the plan includes the adapter permit in both layers and has ten filters.
constexpr uint64_t adapterLuid = 0x35000001000000;
const std::wstring corePath = L"C:\\Orvanta\\core\\xray.exe";

std::vector<std::string> filterCalls(int count) {
    std::vector<std::string> calls;
    for (int number = 1; number <= count; ++number)
        calls.push_back("filter " + std::to_string(number));
    return calls;
}

// Puts the parts one after another; {"open"} and filterCalls(2) give "open", "filter 1", "filter
// 2".
std::vector<std::string> joined(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(ReconnectFilters, addsThePlannedSublayerAndFiltersInOneTransaction) {
    seen = {};
    FilterEngineHandle engine = nullptr;
    EXPECT_EQ(installReconnectFilters(engine, corePath, adapterLuid, fakePlatform), "");
    EXPECT_EQ(engine, fakeEngine);
    // The blob is freed only after the last filter is added, because the app identifier conditions
    // point to it until then.
    EXPECT_EQ(seen.calls, joined({{"open", "app id", "begin", "sublayer"},
                                  filterCalls(10),
                                  {"commit", "free app id"}}));
    // Objects added in a dynamic session vanish when the session ends, so the filters last only as
    // long as the engine handle stays open.
    EXPECT_EQ(seen.sessionFlags, 1u) << "a dynamic session";
    EXPECT_EQ(seen.sessionName, L"Orvanta VPN");
    EXPECT_EQ(seen.appPath, corePath);
    EXPECT_EQ(seen.sublayerWeight, reconnectSublayerWeight);
    EXPECT_TRUE(seen.filtersInSublayer);

    // The app identifier condition carries the blob that was handed out.
    std::vector<ReconnectFilter> expected = reconnectFilterPlan(adapterLuid);
    // The plan does not know the blob and holds 0 as its value, while readCondition records 1 for
    // it, so the expected value is adjusted before comparing.
    for (ReconnectFilter& filter : expected) {
        for (FilterCondition& condition : filter.conditions) {
            if (condition.type == FilterValueType::byteBlob)
                condition.value = 1;
        }
    }
    EXPECT_EQ(seen.filters, expected);

    closeFilterEngine(engine, fakePlatform);
    EXPECT_EQ(engine, nullptr);
    EXPECT_EQ(seen.calls.back(), "close");
}

// Each row names the call that fails, the error text and the full list of calls. The rows show the
// undo order: abort if a transaction is open, then free the blob, then close the engine. A failed
// begin has no transaction to abort, and a failed commit is not followed by an abort either.
TEST(ReconnectFilters, undoesEveryStepAfterAFailure) {
    // Gives ":1234", so a failed open is expected to report "wfp_open:1234".
    const std::string code = ":" + std::to_string(failureCode);
    const struct {
        std::string failAt;
        std::string error;
        std::vector<std::string> calls;
    } cases[] = {
        {"open", "wfp_open" + code, {"open"}},
        {"app id", "wfp_app" + code, {"open", "app id", "close"}},
        {"begin", "wfp_filters" + code, {"open", "app id", "begin", "free app id", "close"}},
        {"sublayer",
         "wfp_filters" + code,
         {"open", "app id", "begin", "sublayer", "abort", "free app id", "close"}},
        {"filter 3", "wfp_filters" + code,
         joined({{"open", "app id", "begin", "sublayer"},
                 filterCalls(3),
                 {"abort", "free app id", "close"}})},
        {"commit", "wfp_filters" + code,
         joined({{"open", "app id", "begin", "sublayer"},
                 filterCalls(10),
                 {"commit", "free app id", "close"}})},
    };
    for (const auto& c : cases) {
        seen = {};
        // Must follow the reset, which empties failAt.
        seen.failAt = c.failAt;
        FilterEngineHandle engine = nullptr;
        EXPECT_EQ(installReconnectFilters(engine, corePath, adapterLuid, fakePlatform), c.error)
            << c.failAt;
        EXPECT_EQ(engine, nullptr) << c.failAt;
        EXPECT_EQ(seen.calls, c.calls) << c.failAt;
    }

    // An engine still held is closed before a new one is opened.
    seen = {};
    FilterEngineHandle held = fakeEngine;
    // Letting the open fail ends the run early and keeps the list at two calls. It also shows that
    // the old handle is not left behind after it was closed.
    seen.failAt = "open";
    installReconnectFilters(held, corePath, 0, fakePlatform);
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"close", "open"}));
    EXPECT_EQ(held, nullptr);
}

}  // namespace
}  // namespace orvanta::service
