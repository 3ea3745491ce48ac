/*
 * Implements CryptRequest's bounded setters and its accessors. Each text is checked by
 * IsRequestText before it is stored, and the item and recipient lists refuse growth past their
 * limits, so a request holds at most 260 of each. CopyRequest and NewRequest give callers owned
 * copies and fresh requests.
 */
#include "engine/crypt_request.h"

#include <algorithm>

namespace engine {

bool IsRequestText(std::string_view text) {
    // With a PATH_MAX of 4096, a text of 4095 bytes passes and 4096 is refused; an empty text
    // passes.
    return text.size() <= kMaxRequestTextBytes && text.find('\0') == std::string_view::npos;
}

bool CryptRequest::SetOwnIdentity(std::string_view text) {
    if (!IsRequestText(text))
        return false;
    ownIdentity_.assign(text);
    return true;
}

bool CryptRequest::SetTarget(std::string_view text) {
    if (!IsRequestText(text))
        return false;
    target_.assign(text);
    return true;
}

bool CryptRequest::AddItem(std::string_view path) {
    // The count limit is checked first: the 261st item is refused whatever its text.
    if (ItemCount() >= kMaxRequestItems || !IsRequestText(path))
        return false;
    items_.emplace_back(path);
    return true;
}

bool CryptRequest::AddRecipient(std::string_view identity) {
    if (RecipientCount() >= kMaxRequestRecipients || !IsRequestText(identity))
        return false;
    recipients_.emplace_back(identity);
    return true;
}

std::string CryptRequest::ItemText(int index) const {
    // An index out of range yields an empty string instead of failing.
    if (index < 0 || index >= ItemCount())
        return {};
    return items_[index];
}

std::string CryptRequest::RecipientText(int index) const {
    if (index < 0 || index >= RecipientCount())
        return {};
    return recipients_[index];
}

std::vector<std::string> CryptRequest::RecipientList() const {
    std::vector<std::string> list;
    for (const std::string& text : recipients_) {
        if (!text.empty())
            list.push_back(text);
    }
    return list;
}

void CryptRequest::DropEmptyRecipients() {
    // The remaining recipients keep their order.
    std::erase_if(recipients_, [](const std::string& text) { return text.empty(); });
}

std::unique_ptr<CryptRequest> NewRequest() {
    return std::make_unique<CryptRequest>();
}

void CopyRequest(CryptRequest& to, const CryptRequest& from) {
    // Plain assignment replaces every field of `to`, private texts and lists included.
    to = from;
}

}  // namespace engine
