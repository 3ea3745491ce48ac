#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "ftp/file_queue.h"
#include "ftp/ftp_lib.h"
#include "ftp/ftp_types.h"
#include "ftp/remote_listing.h"

namespace ftp {

// Command layer of an FTP session: single commands with their success limits, the pieces of the
// login, the per-file transfer and the listing fetch. Runs on the session thread.
class CFtpFunction : public CFtpLib {
  public:
    CFtpFunction();
    ~CFtpFunction() override;

    bool LoginUser(int sock, const std::string& user, const std::string& password);
    bool LoginAnonymous(int sock, bool sendPassword);
    // TYPE I, REST 100 (350 means resume works), REST 0.
    bool ProbeResume();
    // SYST; sets ServerType (Windows_NT gives 2, anything else 1).
    bool QuerySystem();
    // PWD; the text between the first two double quotes becomes the current remote directory.
    bool QueryCurrentDir();
    bool ChangeDir(const std::string& path);         // CWD, reply below 400
    bool MakeDir(const std::string& name);           // MKD, reply below 400
    bool RemoveDir(const std::string& name);         // RMD, reply at most 400
    bool DeleteRemoteFile(const std::string& name);  // DELE, reply at most 400
    // CWD to the start directory of the address text or, failing that, of the account.
    bool EnterStartDir();
    // LIST of the current directory: handed to the state sink (true) or kept as listing head.
    bool ListDir(bool handOver);
    // Moves one file as the item says. On failure the partial result is removed: the local file
    // after a download, the remote file after an upload.
    bool TransferFile(FtpTransferItem& item);
    // Resets the item's transfer mode and transfers it.
    bool TransferOne(FtpTransferItem& item);
    // Parses a listing in the session's style and hands it over or keeps it.
    void ParseListing(std::string_view text, bool handOver);

    int ServerType() const { return m_ServerType; }
    bool ResumeSupported() const { return m_ResumeSupported; }
    std::string CurrentRemoteDir() const;
    const FtpAccountBlock& Account() const { return m_Account; }
    // Takes over the listing kept by the last ListDir(false); null when there is none.
    std::unique_ptr<RemoteList> TakeListingHead() { return std::move(m_ListingHead); }
    CFileQueue& BatchQueue() { return m_BatchQueue; }

  protected:
    void SetCurrentRemoteDir(std::string dir);
    // Reports a socket failure of SYST or PWD to the user.
    void ShowSocketFailure();

    FtpAccountBlock m_Account;
    std::atomic<int> m_ServerType{kServerUnix};
    std::atomic<bool> m_ResumeSupported{false};
    std::unique_ptr<RemoteList> m_ListingHead;
    CFileQueue m_BatchQueue;

  private:
    mutable std::mutex m_DirMutex;
    std::string m_CurrentRemoteDir;
};

}  // namespace ftp
