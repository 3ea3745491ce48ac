#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

inline constexpr int kMaxRequestItems = 260;
inline constexpr int kMaxRequestRecipients = 260;
// A path (or any other text of a request) holds fewer bytes than the system's PATH_MAX, which
// counts the terminating NUL.
inline constexpr std::size_t kMaxRequestTextBytes = PATH_MAX - 1;

// Request kinds as the file-manager extension sends them; requests built inside the program use
// kKindInternal also for encryption (the entry point decides what is done).
inline constexpr std::int32_t kKindEncryptSelf = 1;
inline constexpr std::int32_t kKindEncryptShared = 2;
inline constexpr std::int32_t kKindDecrypt = 3;
inline constexpr std::int32_t kKindInternal = 3;
inline constexpr std::int32_t kKindSettings = 4;

// True when `text` may stand in a request: below kMaxRequestTextBytes + 1 bytes, no NUL inside.
bool IsRequestText(std::string_view text);

// One encryption or decryption request as the program passes it from the gesture to the
// workers. Its byte forms on the instance socket are in request_record.h.
struct CryptRequest {
    std::uint32_t ParentWindow = 0;
    std::int32_t Kind = 0;
    std::uint8_t Pack = 1;
    // Set to 1 by the file manager when its selection holds a folder; not read by the program.
    std::uint8_t reserved1 = 0;
    std::int32_t Origin = 0;
    std::int32_t ToBox = 0;
    std::int32_t reserved4 = 0;

    // The setters refuse (and change nothing) a text of more than kMaxRequestTextBytes bytes or
    // with a NUL inside, and an item or recipient beyond the 260th.
    bool SetOwnIdentity(std::string_view text);
    bool SetTarget(std::string_view text);
    bool AddItem(std::string_view path);
    bool AddRecipient(std::string_view identity);
    void ClearItems() { items_.clear(); }
    void ClearRecipients() { recipients_.clear(); }

    int ItemCount() const { return static_cast<int>(items_.size()); }
    int RecipientCount() const { return static_cast<int>(recipients_.size()); }
    const std::vector<std::string>& Items() const { return items_; }
    const std::vector<std::string>& Recipients() const { return recipients_; }

    const std::string& OwnIdentityText() const { return ownIdentity_; }
    const std::string& TargetText() const { return target_; }
    // "" for an index outside 0..count-1.
    std::string ItemText(int index) const;
    std::string RecipientText(int index) const;
    // The recipients to encrypt for: the non-empty entries, in order. An empty entry (the file
    // manager's "only me" request carries one) names nobody.
    std::vector<std::string> RecipientList() const;
    // Removes the empty entries, so that RecipientCount counts only named people.
    void DropEmptyRecipients();

    bool operator==(const CryptRequest&) const = default;

  private:
    std::string ownIdentity_;
    std::vector<std::string> items_;
    std::vector<std::string> recipients_;
    std::string target_;
};

// A fresh request: every field zero or empty except Pack = 1.
std::unique_ptr<CryptRequest> NewRequest();

// Makes `to` an exact copy of `from`.
void CopyRequest(CryptRequest& to, const CryptRequest& from);

// One queued decryption of one encrypted file.
struct CryptTask {
    std::uint32_t ParentWindow = 0;
    std::int32_t Kind = 0;
    std::string OwnIdentity;
    std::string SourceFile;
    std::string TargetDir;
    std::int32_t GroupId = 0;
    std::int32_t TaskId = 0;
};

}  // namespace engine
