// orvanta-pipe-client: sends each argument as one request to the service's pipe and
// prints each reply on its own line ("(no reply)" when the service dropped the request).
// A test tool: the desktop client is what talks to the service in the product.
//   orvanta-pipe-client "{\"command\":\"hello\",\"protocol\":1}" ...
// Exit code 0 when every request got a reply, else 1.

#include "common/win.h"
#include "service/pipe_server.h"
#include "tests/support/pipe_client.h"

#include <cstdio>
#include <optional>
#include <string>

int wmain(int argc, wchar_t** argv) {
    int result = 0;
    for (int index = 1; index < argc; ++index) {
        std::optional<std::string> reply = orvanta::test::callServicePipe(
            orvanta::service::servicePipeName, orvanta::wideToUtf8(argv[index]));
        std::printf("%s\n", reply ? reply->c_str() : "(no reply)");
        if (!reply)
            result = 1;
    }
    return result;
}
