#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

inline constexpr int kMaxRequestItems = 260;
inline constexpr int kMaxRequestRecipients = 260;
inline constexpr std::size_t kItemSlotSize = 256;
inline constexpr std::size_t kTextSlotSize = 260;

// Request kinds as the file-manager extension sends them; requests built inside the program use
// kKindInternal also for encryption (the entry point decides what is done).
inline constexpr std::int32_t kKindEncryptSelf = 1;
inline constexpr std::int32_t kKindEncryptShared = 2;
inline constexpr std::int32_t kKindDecrypt = 3;
inline constexpr std::int32_t kKindInternal = 3;
inline constexpr std::int32_t kKindSettings = 4;

// One encryption or decryption request. The in-memory layout is the byte image that crosses the
// process boundary (little-endian, natural alignment), 135,236 bytes.
struct CryptRequest {
    std::uint32_t ParentWindow = 0;
    std::int32_t Kind = 0;
    std::uint8_t Pack = 1;
    char OwnIdentity[kTextSlotSize] = {};
    std::uint8_t padding1[3] = {};
    std::int32_t ItemCount = 0;
    std::uint8_t reserved1 = 0;
    char Items[kMaxRequestItems][kItemSlotSize] = {};
    std::uint8_t padding2[3] = {};
    std::int32_t RecipientCount = 0;
    char Recipients[kMaxRequestRecipients][kTextSlotSize] = {};
    char reserved2[kTextSlotSize] = {};
    char reserved3[kTextSlotSize] = {};
    char Target[kTextSlotSize] = {};
    std::int32_t Origin = 0;
    std::int32_t ToBox = 0;
    std::int32_t reserved4 = 0;

    // Setters for the text slots; false (slot unchanged) when the text does not fit with its NUL.
    bool SetOwnIdentity(std::string_view text);
    bool SetTarget(std::string_view text);
    bool AddItem(std::string_view path);
    bool AddRecipient(std::string_view identity);

    std::string OwnIdentityText() const;
    std::string TargetText() const;
    std::string ItemText(int index) const;
    std::string RecipientText(int index) const;
    // The recipients to encrypt for: the filled slots among the first RecipientCount, in order.
    // An empty slot (the file manager's "only me" request carries one) names nobody.
    std::vector<std::string> RecipientList() const;
    // Closes the gaps that empty slots leave, so that RecipientCount counts only named people.
    void DropEmptyRecipients();
};

inline constexpr std::size_t kCryptRequestSize = 135236;
static_assert(sizeof(CryptRequest) == kCryptRequestSize);
static_assert(offsetof(CryptRequest, OwnIdentity) == 9);
static_assert(offsetof(CryptRequest, ItemCount) == 272);
static_assert(offsetof(CryptRequest, Items) == 277);
static_assert(offsetof(CryptRequest, RecipientCount) == 66840);
static_assert(offsetof(CryptRequest, Recipients) == 66844);
static_assert(offsetof(CryptRequest, Target) == 134964);
static_assert(offsetof(CryptRequest, Origin) == 135224);
static_assert(offsetof(CryptRequest, ToBox) == 135228);

// A fresh request: every field zero except Pack = 1. Heap-allocated: it is too large for the
// stacks of worker threads.
std::unique_ptr<CryptRequest> NewRequest();

// Copies the fixed fields, the first ItemCount items and the first RecipientCount recipients;
// unused entries of `to` are left as they were.
void CopyRequest(CryptRequest& to, const CryptRequest& from);

// The exact byte image.
std::vector<std::uint8_t> EncodeRequest(const CryptRequest& request);
// Decodes an image; nullptr unless it is exactly 135,236 bytes, both counts are within 0..260 and
// every used text ends (NUL) inside its slot.
std::unique_ptr<CryptRequest> DecodeRequest(std::span<const std::uint8_t> image);

// One queued decryption of one encrypted file.
struct CryptTask {
    std::uint32_t ParentWindow = 0;
    std::int32_t Kind = 0;
    char OwnIdentity[kTextSlotSize] = {};
    char SourceFile[kTextSlotSize] = {};
    char TargetDir[kTextSlotSize] = {};
    std::int32_t GroupId = 0;
    std::int32_t TaskId = 0;
};

// Copies `text` into a fixed slot with its NUL; false (slot untouched) when it does not fit.
bool CopyToSlot(char* slot, std::size_t slotSize, std::string_view text);
// The text of a slot up to its NUL (or the whole slot when no NUL is inside).
std::string SlotText(const char* slot, std::size_t slotSize);

}  // namespace engine
