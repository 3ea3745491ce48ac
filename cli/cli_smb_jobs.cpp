/*
 * Runs encryption into an SMB share and decryption of files read from shares for the command-line
 * tool. For encryption, a short-lived session first logs on and checks the target folder. The
 * login is then registered with ActiveLogins so the encryption job can log on by itself, and it is
 * forgotten afterwards. For decryption, each share file is copied into a private staging folder
 * through one session per server and port. The copies and any local paths then go to the ordinary
 * decrypt job, and the staging folder is removed when the function returns.
 */
#include "cli/cli_smb_jobs.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "cli/cli_jobs.h"
#include "cli/terminal_dialog.h"
#include "platform/paths.h"
#include "platform/vfs.h"
#include "shares/active_logins.h"
#include "shares/share_path.h"
#include "shares/share_session.h"
#include "shares/share_upload.h"

namespace cli {
namespace {

namespace fs = std::filesystem;
using platform::vfs::VfsError;
using platform::vfs::VfsStatus;

// A private folder (0700) below the runtime folder, removed with its contents when done.
class StagingFolder {
  public:
    // An empty path_ marks failure, either no runtime folder or a failing mkdtemp; mkdtemp
    // replaces the XXXXXX in place and creates the folder with mode 0700.
    StagingFolder() {
        std::string runtime = platform::RuntimeDirectory();
        if (runtime.empty())
            return;
        std::string pattern = platform::JoinPath(runtime, "smb-XXXXXX");
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    // Uses the error_code overload, so the destructor never throws, and a failed removal is
    // ignored.
    ~StagingFolder() {
        if (!path_.empty()) {
            std::error_code ignored;
            fs::remove_all(path_, ignored);
        }
    }
    // Copying is deleted so that two owners never remove the same folder.
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// "DOMAIN\USER" or "USER" of --smb-user.
shares::Credentials CredentialsFor(const std::string& smbUser) {
    shares::Credentials credentials;
    // Splits at the first backslash: "OFFICE\ann" gives domain "OFFICE" and user "ann"; an empty
    // --smb-user leaves both fields empty.
    auto separator = smbUser.find('\\');
    if (separator == std::string::npos) {
        credentials.user = smbUser;
    } else {
        credentials.domain = smbUser.substr(0, separator);
        credentials.user = smbUser.substr(separator + 1);
    }
    return credentials;
}

// Opens a session on the server of `where` with the user of --smb-user (asking the password)
// or as a guest without one. Null with a message printed when it fails.
std::unique_ptr<shares::ShareSession> OpenSession(const CliOptions& options,
                                                  const shares::SharePath& where,
                                                  PasswordSource& passwords,
                                                  shares::Credentials* login = nullptr) {
    shares::Credentials credentials = CredentialsFor(options.smbUser);
    // A password is asked only for a named login; the prompt names the user and the UNC form of
    // the server path.
    if (!credentials.Anonymous()) {
        auto password =
            passwords.Ask("SMB password of " + options.smbUser + " at " + where.Unc() + ": ");
        if (!password) {
            std::fprintf(stderr, "orvo-cli: no password for the share login\n");
            return nullptr;
        }
        // Once copied into the credentials, the asked text is handed to shares::WipeSecret.
        credentials.password = *password;
        shares::WipeSecret(*password);
    }
    // The login, password included, is copied out before connecting so that RunEncryptToShare can
    // register it with ActiveLogins.
    if (login)
        *login = credentials;
    auto session = std::make_unique<shares::ShareSession>(std::move(credentials));
    VfsStatus status = session->Connect(where.Url());
    // The VFS error is printed here, so callers only need to return on null.
    if (!status.ok()) {
        std::fprintf(stderr, "orvo-cli: %s: %s\n", where.Unc().c_str(),
                     platform::vfs::Describe(status.code));
        return nullptr;
    }
    return session;
}

// Progress callback for the staging copy: the byte count is unused, and the result turns false
// once an interrupt has been requested.
bool NotInterrupted(std::uint64_t) {
    return !InterruptRequested();
}

// A kCancelled status prints as plain "cancelled" instead of the VFS description.
void ReportShareFailure(const std::string& what, const VfsStatus& status) {
    std::fprintf(
        stderr, "orvo-cli: %s: %s\n", what.c_str(),
        status.code == VfsError::kCancelled ? "cancelled" : platform::vfs::Describe(status.code));
}

}  // namespace

// Mirrors the share-path rule of ParseCommandLine; an empty command never uses shares.
bool UsesShares(const CliOptions& options) {
    if (options.command.empty())
        return false;
    if (options.command[0] == "encrypt")
        return shares::LooksLikeSharePath(options.out);
    if (options.command[0] == "decrypt")
        return std::any_of(options.paths.begin(), options.paths.end(), shares::LooksLikeSharePath);
    return false;
}

bool RunEncryptToShare(const CliOptions& options, const std::string& ownIdentity,
                       const std::vector<std::string>& recipients, engine::Middleware& middleware,
                       PasswordSource& passwords) {
    auto folder = shares::ParseSharePath(options.out);
    // A bare server is refused: the output must name a share, possibly with folders below it.
    if (!folder || folder->IsServerRoot()) {
        std::fprintf(stderr, "orvo-cli: %s: not a share folder\n", options.out.c_str());
        return false;
    }
    // The share is checked before anything is encrypted: a wrong password costs no work.
    shares::Credentials login;
    auto session = OpenSession(options, *folder, passwords, &login);
    if (!session)
        return false;
    platform::vfs::EntryInfo info;
    // Only an existing file is refused; any other kind of entry counts as a folder, and a failed
    // Stat prints its VFS error.
    if (VfsStatus status = session->Stat(folder->Url(), info);
        !status.ok() || info.kind == platform::vfs::EntryKind::kFile) {
        std::fprintf(stderr, "orvo-cli: %s: %s\n", folder->Unc().c_str(),
                     status.ok() ? "not a folder" : platform::vfs::Describe(status.code));
        return false;
    }
    // The checking session is released before the job starts, because the job opens its own.
    session.reset();
    // The encryption job logs on with this login from its own thread and streams each envelope
    // to the share while it is made.
    shares::ActiveLogins::Instance().Put(*folder, login);
    int written = 0;
    const bool ran = RunEncrypt(
        options, ownIdentity, recipients, middleware, [&written](const std::string& path) {
            // The reported path is parsed back so it can be printed in UNC form, and the raw path
            // is printed when parsing fails; the flush makes each name appear at once even when
            // stdout is piped.
            auto final = shares::ParseSharePath(path);
            std::printf("%s\n", final ? final->Unc().c_str() : path.c_str());
            std::fflush(stdout);
            ++written;
        });
    shares::ActiveLogins::Instance().Forget(*folder);
    // Success needs a successful job and at least one envelope written, so a run that writes
    // nothing reports failure.
    return ran && written > 0;
}

bool RunDecryptFromShares(const CliOptions& options, engine::Middleware& middleware,
                          PasswordSource& passwords) {
    // The staging folder is made first; if it fails, no server is contacted.
    StagingFolder staging;
    if (!staging.ok()) {
        std::fprintf(stderr, "orvo-cli: no private staging folder can be made\n");
        return false;
    }
    InstallInterruptHandler();
    auto disk = platform::vfs::MakeLocalFileSystem();
    // One session per server (and port); the password is asked once per server.
    std::map<std::string, std::unique_ptr<shares::ShareSession>> sessions;
    // A copy of the options whose paths are rebuilt in the original order: local paths stay as
    // given, and share paths are replaced by their staging copies.
    CliOptions local = options;
    local.paths.clear();
    int copies = 0;
    for (const auto& path : options.paths) {
        if (!shares::LooksLikeSharePath(path)) {
            local.paths.push_back(path);
            continue;
        }
        auto file = shares::ParseSharePath(path);
        // A path without components names a share root, not a file.
        if (!file || file->components.empty()) {
            std::fprintf(stderr, "orvo-cli: %s: not a file on a share\n", path.c_str());
            return false;
        }
        // A key such as "fs1:445"; the session is opened on the parent folder of the first file
        // with that key, and later files with the same key reuse it.
        const std::string serverKey = file->server + ":" + std::to_string(file->port);
        auto& session = sessions[serverKey];
        if (!session) {
            session = OpenSession(options, file->Parent(), passwords);
            if (!session)
                return false;
        }
        // Each copy in a folder of its own: two shares may hold files of the same name.
        const std::string slot = platform::JoinPath(staging.path(), std::to_string(copies++));
        const auto copyPath = shares::LocalChildPath(slot, file->components.back());
        if (!copyPath || disk->MakeFolder(slot).code != VfsError::kNone) {
            std::fprintf(stderr, "orvo-cli: %s: cannot stage a copy\n", path.c_str());
            return false;
        }
        std::unique_ptr<platform::vfs::ReadStream> in;
        std::unique_ptr<platform::vfs::WriteStream> out;
        // Each step runs only if the previous one succeeded, so the first failing status is the
        // one reported.
        VfsStatus status = session->OpenRead(file->Url(), in);
        if (status.ok())
            status = disk->CreateNew(*copyPath, out);
        if (status.ok())
            status = platform::vfs::CopyStreamReadingAhead(*in, *out, NotInterrupted);
        // Any failed copy ends the whole run before anything is decrypted; the staging destructor
        // removes the copies made so far.
        if (!status.ok()) {
            ReportShareFailure(file->Unc(), status);
            return false;
        }
        local.paths.push_back(*copyPath);
    }
    // Runs only after every copy has succeeded; the staging folder is removed after it returns.
    return RunDecrypt(local, middleware);
}

}  // namespace cli
