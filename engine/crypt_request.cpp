#include "engine/crypt_request.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace engine {

static_assert(std::endian::native == std::endian::little,
              "the request image is little-endian and copied as it lies in memory");

bool CopyToSlot(char* slot, std::size_t slotSize, std::string_view text) {
    if (text.size() >= slotSize || text.find('\0') != std::string_view::npos)
        return false;
    std::memcpy(slot, text.data(), text.size());
    std::memset(slot + text.size(), 0, slotSize - text.size());
    return true;
}

std::string SlotText(const char* slot, std::size_t slotSize) {
    const void* end = std::memchr(slot, '\0', slotSize);
    std::size_t length = end ? static_cast<const char*>(end) - slot : slotSize;
    return std::string(slot, length);
}

bool CryptRequest::SetOwnIdentity(std::string_view text) {
    return CopyToSlot(OwnIdentity, sizeof OwnIdentity, text);
}

bool CryptRequest::SetTarget(std::string_view text) {
    return CopyToSlot(Target, sizeof Target, text);
}

bool CryptRequest::AddItem(std::string_view path) {
    if (ItemCount < 0 || ItemCount >= kMaxRequestItems)
        return false;
    if (!CopyToSlot(Items[ItemCount], kItemSlotSize, path))
        return false;
    ++ItemCount;
    return true;
}

bool CryptRequest::AddRecipient(std::string_view identity) {
    if (RecipientCount < 0 || RecipientCount >= kMaxRequestRecipients)
        return false;
    if (!CopyToSlot(Recipients[RecipientCount], kTextSlotSize, identity))
        return false;
    ++RecipientCount;
    return true;
}

std::string CryptRequest::OwnIdentityText() const {
    return SlotText(OwnIdentity, kTextSlotSize);
}
std::string CryptRequest::TargetText() const {
    return SlotText(Target, kTextSlotSize);
}

std::string CryptRequest::ItemText(int index) const {
    if (index < 0 || index >= kMaxRequestItems)
        return {};
    return SlotText(Items[index], kItemSlotSize);
}

std::string CryptRequest::RecipientText(int index) const {
    if (index < 0 || index >= kMaxRequestRecipients)
        return {};
    return SlotText(Recipients[index], kTextSlotSize);
}

std::vector<std::string> CryptRequest::RecipientList() const {
    std::vector<std::string> list;
    const int count = std::clamp(RecipientCount, 0, kMaxRequestRecipients);
    for (int i = 0; i < count; ++i) {
        std::string text = RecipientText(i);
        if (!text.empty())
            list.push_back(std::move(text));
    }
    return list;
}

void CryptRequest::DropEmptyRecipients() {
    const int count = std::clamp(RecipientCount, 0, kMaxRequestRecipients);
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        if (Recipients[i][0] == '\0')
            continue;
        if (kept != i)
            std::memcpy(Recipients[kept], Recipients[i], kTextSlotSize);
        ++kept;
    }
    for (int i = kept; i < count; ++i)
        std::memset(Recipients[i], 0, kTextSlotSize);
    RecipientCount = kept;
}

std::unique_ptr<CryptRequest> NewRequest() {
    return std::make_unique<CryptRequest>();
}

void CopyRequest(CryptRequest& to, const CryptRequest& from) {
    to.ParentWindow = from.ParentWindow;
    to.Kind = from.Kind;
    to.Pack = from.Pack;
    std::memcpy(to.OwnIdentity, from.OwnIdentity, sizeof to.OwnIdentity);
    to.ItemCount = from.ItemCount;
    to.RecipientCount = from.RecipientCount;
    const int items = std::clamp(from.ItemCount, 0, kMaxRequestItems);
    for (int i = 0; i < items; ++i) {
        std::memcpy(to.Items[i], from.Items[i], kItemSlotSize);
    }
    const int recipients = std::clamp(from.RecipientCount, 0, kMaxRequestRecipients);
    for (int i = 0; i < recipients; ++i) {
        std::memcpy(to.Recipients[i], from.Recipients[i], kTextSlotSize);
    }
    std::memcpy(to.reserved2, from.reserved2, sizeof to.reserved2);
    std::memcpy(to.reserved3, from.reserved3, sizeof to.reserved3);
    std::memcpy(to.Target, from.Target, sizeof to.Target);
    to.Origin = from.Origin;
    to.ToBox = from.ToBox;
}

std::vector<std::uint8_t> EncodeRequest(const CryptRequest& request) {
    std::vector<std::uint8_t> image(kCryptRequestSize);
    std::memcpy(image.data(), &request, kCryptRequestSize);
    return image;
}

namespace {

bool EndsInside(const char* slot, std::size_t size) {
    return std::memchr(slot, '\0', size) != nullptr;
}

}  // namespace

std::unique_ptr<CryptRequest> DecodeRequest(std::span<const std::uint8_t> image) {
    if (image.size() != kCryptRequestSize)
        return nullptr;
    auto request = NewRequest();
    std::memcpy(static_cast<void*>(request.get()), image.data(), kCryptRequestSize);
    if (request->ItemCount < 0 || request->ItemCount > kMaxRequestItems)
        return nullptr;
    if (request->RecipientCount < 0 || request->RecipientCount > kMaxRequestRecipients) {
        return nullptr;
    }
    if (!EndsInside(request->OwnIdentity, kTextSlotSize) ||
        !EndsInside(request->Target, kTextSlotSize)) {
        return nullptr;
    }
    for (int i = 0; i < request->ItemCount; ++i) {
        if (!EndsInside(request->Items[i], kItemSlotSize))
            return nullptr;
    }
    for (int i = 0; i < request->RecipientCount; ++i) {
        if (!EndsInside(request->Recipients[i], kTextSlotSize))
            return nullptr;
    }
    return request;
}

}  // namespace engine
