/*
 * Adds and removes entries in the ConfigStore FtpAccount list. A new entry is numbered one above
 * the largest value LeadingInteger reads from the existing IDs. Deletion removes only the first
 * exact ID match.
 */
#include <algorithm>

#include "store/config_store.h"
#include "store/value_text.h"

namespace store {

int ConfigStore::AddFtpAccount(FtpAccountEntry entry) {
    int64_t largest = 0;
    for (const FtpAccountEntry& existing : FtpAccount) {
        largest = std::max<int64_t>(largest, LeadingInteger(existing.ID));
    }
    // An empty list yields the ID "1".
    entry.ID = std::to_string(largest + 1);
    FtpAccount.push_back(std::move(entry));
    return kStoreOk;
}

void ConfigStore::DeleteFtpAccount(const std::string& id) {
    auto it = std::find_if(FtpAccount.begin(), FtpAccount.end(),
                           [&id](const FtpAccountEntry& entry) { return entry.ID == id; });
    if (it != FtpAccount.end())
        FtpAccount.erase(it);
}

}  // namespace store
