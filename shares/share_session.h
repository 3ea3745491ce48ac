#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/vfs.h"
#include "shares/credentials.h"
#include "shares/share_path.h"

struct _SMBCCTX;

namespace shares {

struct SessionOptions {
    // How long the address may take to accept a TCP connection.
    int connectTimeoutMs = 4000;
    // How long the server may take to answer one request before the operation fails.
    int requestTimeoutMs = 8000;
};

// One libsmbclient context with one set of credentials. libsmbclient contexts are not shared
// between threads: a session belongs to the thread that uses it, and every job thread opens its
// own. Streams it hands out must be released before the session. A copy may read a stream on a
// helper thread while the owning thread waits for it: the session is never used by two threads
// at once, and every library call holds the process-wide library lock.
//
// SMB2 or later only; signing and encryption follow the client's smb.conf, and a required
// encryption that the server cannot give fails the connection. A wrong password
// fails instead of falling back to a guest login. Paths are given in either notation of
// ParseSharePath.
class ShareSession final : public platform::vfs::FileSystem {
  public:
    explicit ShareSession(Credentials credentials, SessionOptions options = {});
    ~ShareSession() override;
    ShareSession(const ShareSession&) = delete;
    ShareSession& operator=(const ShareSession&) = delete;

    // Checks that the server answers within the bounded waits and that the credentials open
    // `where` (the share list at a server root, else the folder).
    platform::vfs::VfsStatus Connect(const std::string& where);

    // The disk shares of the server of `serverRoot` (hidden "$" shares, printers and IPC left
    // out), as kShare entries sorted by name.
    platform::vfs::VfsStatus EnumerateShares(const std::string& serverRoot,
                                             std::vector<platform::vfs::EntryInfo>& shares);

    platform::vfs::VfsStatus OpenRead(const std::string& path,
                                      std::unique_ptr<platform::vfs::ReadStream>& stream) override;
    platform::vfs::VfsStatus CreateNew(
        const std::string& path, std::unique_ptr<platform::vfs::WriteStream>& stream) override;
    // At a server root this lists the shares.
    platform::vfs::VfsStatus List(const std::string& path,
                                  std::vector<platform::vfs::EntryInfo>& entries) override;
    platform::vfs::VfsStatus Stat(const std::string& path, platform::vfs::EntryInfo& info) override;
    platform::vfs::VfsStatus MakeFolder(const std::string& path) override;
    // libsmbclient's rename replaces an existing target, so the target is checked first; another
    // client creating the same name in between is not detected.
    platform::vfs::VfsStatus RenameNoReplace(const std::string& from,
                                             const std::string& to) override;
    platform::vfs::VfsStatus RemoveFile(const std::string& path) override;
    platform::vfs::VfsStatus RemoveTree(const std::string& path) override;
    // Same notation as `folder`; a name that is not a safe single name gives "".
    std::string Child(const std::string& folder, const std::string& name) const override;

    // Called by libsmbclient for every request: copies the stored credentials, never prompts.
    void FillAuth(char* workgroup, int workgroupLength, char* user, int userLength, char* password,
                  int passwordLength) const;

    // Turns the errno of a failed request into a status; a generic failure is checked against
    // the network so that a vanished server reads as kConnectionLost.
    platform::vfs::VfsStatus Failure(const SharePath& path, int err);

  private:
    platform::vfs::VfsStatus Resolve(const std::string& path, SharePath& parsed) const;
    // Resolve for an entry inside a share: a server or share root gives `whenRoot`; the server
    // is probed before anything is asked of it.
    platform::vfs::VfsStatus ResolveEntry(const std::string& path, SharePath& parsed,
                                          const platform::vfs::VfsStatus& whenRoot);
    platform::vfs::VfsStatus ProbeServer(const SharePath& path);
    platform::vfs::VfsStatus RemoveTreeAt(const SharePath& path, int depth);
    platform::vfs::VfsStatus ListFolder(const SharePath& path,
                                        std::vector<platform::vfs::EntryInfo>& entries);

    Credentials credentials_;
    SessionOptions options_;
    _SMBCCTX* context_ = nullptr;
    std::vector<std::string> reachedServers_;  // "host:port" that answered the probe
    // The client's smb.conf requires encryption and these credentials cannot have it.
    bool encryptionImpossible_ = false;
};

}  // namespace shares
