#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace ftp {

// Field limits in bytes, terminator excluded. Texts longer than their field are refused where
// they enter (SetAccount, the transfer jobs), never cut silently.
inline constexpr std::size_t kAccountNameMax = 259;
inline constexpr std::size_t kServerAddressMax = 51;
inline constexpr std::size_t kUserNameMax = 49;
inline constexpr std::size_t kPasswordMax = 49;
inline constexpr std::size_t kStartDirMax = 259;
inline constexpr std::size_t kRemoteDirMax = 2047;
inline constexpr std::size_t kRemoteNameMax = 259;
inline constexpr std::size_t kLocalDirMax = 2047;
inline constexpr std::size_t kLocalNameMax = 263;

// Listing style of the server.
inline constexpr int kServerUnix = 1;
inline constexpr int kServerWindowsNt = 2;

// The account a session uses; copied into every transfer item.
struct FtpAccountBlock {
    std::string accountName;
    // Host name or dotted address, optionally followed by "/" and a start directory.
    std::string serverAddress;
    int serverType = kServerUnix;
    std::string userName;
    std::string password;
    std::string startDirectory;
    std::string reservedText;
    bool anonymous = false;
    std::uint32_t reservedFlag = 0;
    // In a transfer item: whether REST is sent before the transfer.
    bool resumeSupported = false;
};

// True when every text of the block fits its field.
bool FitsFields(const FtpAccountBlock& account);

enum class TransferDirection : std::uint32_t { Download = 0, Upload = 1 };

// Done marks an item the session finished, so a caller holding it can tell success apart from
// an item that was never reached.
enum class ItemState : std::uint32_t { Pending = 0, Failed = 1, Done = 2, InProgress = 3 };

// One file or directory to move between the local disk and the server.
struct FtpTransferItem {
    FtpAccountBlock account;
    std::string remoteDirectory;
    std::string remoteName;
    std::string localDirectory;
    std::string localName;
    std::uint64_t resumeOffset = 0;
    std::uint64_t reserved = 0;
    std::uint64_t expectedSizeKb = 0;
    std::string modificationText;
    int controlSocket = -1;
    TransferDirection direction = TransferDirection::Download;
    bool isDirectory = false;
    ItemState state = ItemState::Pending;
    std::uint32_t transferMode = 0;
};

// True when every text of the item fits its field.
bool FitsFields(const FtpTransferItem& item);

// Identity of an item in the batch queue: expected size, server, remote name and directory, user.
bool SameBatchItem(const FtpTransferItem& a, const FtpTransferItem& b);
// Identity of an item in the delete queue: server, remote name and directory.
bool SameDeleteItem(const FtpTransferItem& a, const FtpTransferItem& b);

}  // namespace ftp
