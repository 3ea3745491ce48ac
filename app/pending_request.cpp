#include "app/pending_request.h"

namespace app {
namespace {

constexpr const char* kPackedSuffix = ".ZIP.P7M";

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

}  // namespace

bool SettlePendingRequest(engine::CryptRequest& request, const std::string& selfAddress,
                          const std::string& encryptDir, int encryptRule) {
    if (!request.SetOwnIdentity(selfAddress))
        request.SetOwnIdentity("");
    if (request.ItemCount < 1)
        return true;
    const bool packed = encryptRule == 1;
    const std::string item = WithoutTrailingSlash(request.ItemText(0));
    const std::size_t slash = item.rfind('/');
    const std::string name = slash == std::string::npos ? item : item.substr(slash + 1);
    std::string target;
    if (request.ToBox == 1) {
        const std::string box = WithoutTrailingSlash(encryptDir);
        target = packed ? (box == "/" ? "" : box) + "/" + name + kPackedSuffix : box;
    } else if (packed) {
        target = item + kPackedSuffix;
    } else if (slash == std::string::npos) {
        target.clear();
    } else {
        target = slash == 0 ? std::string("/") : item.substr(0, slash);
    }
    if (!request.SetTarget(target))
        return false;
    request.Pack = packed ? 1 : 0;
    return true;
}

}  // namespace app
