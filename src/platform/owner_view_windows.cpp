#include "platform/owner_view.h"

namespace platform {

// A node's files have no owner whose rights a run takes on here.
OwnerView asOwnerOf(const std::string&, const std::function<std::vector<std::string>()>&) {
    return {};
}

} // namespace platform
