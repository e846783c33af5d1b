#pragma once

// Windows only. Test-only entry into the client's service exchange: its pipe half, for
// tests that serve a pipe of their own. The programs never declare or call it.

#include "client/app/service_request.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace orvanta {

// What serviceRequest does once it knows the service's process: opens `pipeName`
// (waiting while it is missing or busy), refuses it as Impostor unless its server is
// `serverProcessId`, writes `requestText` as one message and reads and parses the reply.
ServiceReply exchangeOnPipe(const std::wstring& pipeName, DWORD serverProcessId,
                            const std::string& requestText, uint32_t timeoutMs);

}  // namespace orvanta
