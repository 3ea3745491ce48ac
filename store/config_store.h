#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace store {

inline constexpr const char* kConfigFileName = "latelyLinkMans.xml";
inline constexpr const char* kSysConfigFileName = "OrvoSysConfig.xml";
// SelfAddress, EncryptDir and DecryptDir hold at most this many bytes.
inline constexpr std::size_t kMaxFieldText = 259;
inline constexpr std::size_t kMaxSharePaths = 10;
inline constexpr std::size_t kMaxRecentRecipients = 128;

// Result codes of the store's operations.
inline constexpr int kStoreOk = 0;
inline constexpr int kStoreFailed = -1;  // I/O failure, missing data, invalid argument
inline constexpr int kStoreInvalidArgument = -1;
inline constexpr int kStoreAlreadyPresent = -2;

struct RecentRecipient {
    std::string Accountname;
    std::string ID;  // position as decimal text, "1" for the oldest
    bool operator==(const RecentRecipient&) const = default;
};

struct Contact {
    std::string LinkManname;
    std::string Accountname;
    bool operator==(const Contact&) const = default;
};

struct FtpAccountEntry {
    std::string ID;
    std::string Accountname;
    std::string AccountAddress;
    std::string AccountPort;
    std::string UserName;
    std::string PassWord;
    bool anonymity = false;
    bool operator==(const FtpAccountEntry&) const = default;
};

// Group name -> contacts in list order. std::string orders by unsigned byte value.
using GroupMap = std::map<std::string, std::vector<Contact>>;

// In-memory image of "latelyLinkMans.xml" in the data directory: recent recipients, address
// book, settings and FTP accounts. It is short-lived: construct, LoadConfig, read or change,
// SaveConfig when changed, discard. The file is the only shared state.
class ConfigStore {
  public:
    std::vector<RecentRecipient> latelyLinkMan;  // oldest first, at most 128
    GroupMap GroupLinkMan;
    std::string SelfAddress;
    std::string EncryptDir;
    std::string DecryptDir;
    bool FirstRun = false;
    int32_t MainUIStyle = 1;
    bool OpenAfterDecrypt = false;
    int32_t EncryptRule = 0;             // 1 = pack all items into one archive, 0 = one by one
    int32_t DeleteFileAfterEncrypt = 0;  // 0 = delete the sources, 1 = keep them
    int32_t EncryptDirFromShell = 0;
    int32_t DecryptDirFromShell = 0;
    int32_t UnInstallPrivateKeyTime = 0;
    bool OnlyDisplayP7MFile = false;
    bool MouseDropSetup = true;  // true = a drop encrypts for the user himself
    bool InputPwdDecrypt = false;
    // A PKCS#11 module file for tokens besides those p11-kit has registered; "" for none.
    std::string TokenModule;
    int32_t MainFrmWidth = 1024;
    int32_t MainFrmHeight = 768;
    int32_t LeftViewWidth = 554;
    int32_t LeftViewHeight = 498;
    int32_t TreeOfLeftViewWidth = 181;
    int32_t TreeOfLeftViewHeight = 496;
    int32_t ListOfLeftViewWidth = 362;
    int32_t ListOfLeftViewHeight = 496;
    int32_t RightViewWidth = 446;
    int32_t RightViewHeight = 494;
    std::vector<FtpAccountEntry> FtpAccount;
    // The share paths connected to, newest first, at most kMaxSharePaths; kept as one "|"-joined
    // setting "SharePaths", written only when there is one.
    std::vector<std::string> SharePaths;
    std::string loadedPath;  // the file last loaded; save falls back to it
    // Set by LoadConfig when the file was there but could not be read completely (damaged, from
    // another program, unreadable). The next save first keeps that file under a new name beside
    // it, so that writing the defaults never destroys what could not be read.
    mutable bool keepUnreadFile = false;

    // Resets the record to its defaults and reads the file. 0 when all four sections were found;
    // -1 when the file is missing or unusable or a section is missing (what was read before the
    // missing section stays loaded, everything else holds its default; keepUnreadFile tells
    // whether a file was there).
    int LoadConfig();
    // Writes the whole record: a new file (mode 0600) beside the old one, flushed to disk and
    // renamed over it, so readers see either the old or the new file. 0, or -1 when it could not
    // be written (the old file is then unchanged). After a load that could not read an existing
    // file, that file is first kept as "latelyLinkMans.xml.unreadable" (".unreadable.N" when
    // taken); when it cannot be kept nothing is written and the result is -1.
    int SaveConfig() const;
    // The exact bytes SaveConfig writes.
    std::string ConfigText() const;

    // "OrvoSysConfig.xml": 0 when it was read and has a SysSetup section (flag = whether
    // FirstRun says "true"); -1 otherwise, flag untouched.
    static int ReadFirstRunFlag(bool& flag);
    // Rewrites "OrvoSysConfig.xml". 0, or -1 when it could not be written.
    static int WriteFirstRunFlag(bool flag);
    // Writes "OrvoSysConfig.xml" with FirstRun "true", which marks the first start of a new data
    // directory; saved like every configuration file (atomically, mode 0600). 0, or -1.
    static int MarkFirstStart();

    // Appends the entry with ID = largest leading number of the existing IDs + 1. Returns 0.
    int AddFtpAccount(FtpAccountEntry entry);
    // Removes the first entry whose ID is exactly `id`.
    void DeleteFtpAccount(const std::string& id);

    // Recent recipients and address book (exact, case-sensitive byte comparisons).
    void AddRecentRecipient(const std::string& address);
    bool GroupExists(const std::string& name) const;
    bool AccountExists(const std::string& address) const;
    int AddGroup(const std::string& name);
    int RenameGroup(const std::string& oldName, const std::string& newName);
    int DeleteGroup(const std::string& name);
    int AddContact(const std::string& group, const Contact& contact);
    int EditContact(const std::string& group, const Contact& oldContact, const Contact& newContact);
    int DeleteContact(const std::string& group, const std::string& address);

  private:
    int ReadConfigFile();
};

// Full path of a file in the data directory; empty when the directory is unknown.
std::string DataFilePath(const char* name);

}  // namespace store
