// The folder check of a test build of the service program: it throws, as any step of a
// verb may, so that the test sees how the program ends then.

#include "service/install_folder.h"

#include <stdexcept>

namespace orvanta::service {

bool isSafeServiceFolder(const std::wstring&) {
    throw std::runtime_error("the folder's access list could not be read");
}

}  // namespace orvanta::service
