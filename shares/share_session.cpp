/*
 * Implements the virtual file system over libsmbclient. Each ShareSession owns one library
 * context, set up in the constructor with its credentials, request timeout and encryption rule.
 * Most operations follow the same path: Resolve parses the path text into a SharePath, ProbeServer
 * checks the server's TCP port once per host and port, and then the library call runs under one
 * process-wide mutex. Failed calls go through Failure, which maps errno to a VfsStatus and probes
 * the server again after generic errors. Streams keep a reference to the session and use its
 * context, so they must be destroyed first.
 */
#include "shares/share_session.h"

#include <fcntl.h>
#include <libsmbclient.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "shares/client_protocol.h"
#include "shares/reachability.h"

namespace shares {
namespace {

using platform::vfs::EntryInfo;
using platform::vfs::EntryKind;
using platform::vfs::FromErrno;
using platform::vfs::InfoFromStat;
using platform::vfs::ReadStream;
using platform::vfs::VfsError;
using platform::vfs::VfsStatus;
using platform::vfs::WriteStream;

// Deepest folder nesting a tree removal follows; deeper trees are refused, not half-removed.
constexpr int kMaxTreeDepth = 256;

// Copies at most capacity - 1 bytes and always ends with a NUL. For example, capacity 4 with
// "secret" writes "sec\0". A capacity of zero or less leaves the buffer untouched.
void CopyField(char* target, int capacity, const std::string& value) {
    if (capacity <= 0)
        return;
    std::size_t length = std::min(value.size(), static_cast<std::size_t>(capacity - 1));
    std::memcpy(target, value.data(), length);
    target[length] = '\0';
}

// The server and share arguments are ignored. The session is found through the user-data pointer
// the constructor stores. The destructor clears that pointer first, so a late callback sees null
// and fills nothing.
void AuthCallback(SMBCCTX* context, const char*, const char*, char* workgroup, int workgroupLength,
                  char* user, int userLength, char* password, int passwordLength) {
    auto* session = static_cast<const ShareSession*>(smbc_getOptionUserData(context));
    if (session)
        session->FillAuth(workgroup, workgroupLength, user, userLength, password, passwordLength);
}

// libsmbclient reports some network failures with generic errnos; these are the ones it uses for
// a peer that stopped answering or went away.
VfsStatus FromSmbErrno(int err) {
    if (err == EIO || err == ECONNRESET || err == EPIPE || err == ENOTCONN || err == ECONNABORTED)
        return VfsStatus::Fail(VfsError::kConnectionLost, err);
    return FromErrno(err);
}

bool IsNetworkFailure(const VfsStatus& status) {
    return status.code == VfsError::kConnectionLost || status.code == VfsError::kTimedOut ||
           status.code == VfsError::kUnreachable;
}

// Also treats kIo and kInvalidPath as a possible network failure, because a lost server can
// surface as either one. Failure answers these by probing the server again.
bool MayBeNetworkFailure(const VfsStatus& status) {
    return IsNetworkFailure(status) || status.code == VfsError::kIo ||
           status.code == VfsError::kInvalidPath;
}

// libsmbclient keeps process-wide state: its configuration and charsets, set up while the first
// context is created, and one stack of talloc frames that every call pushes and pops (the
// library's thread support is not exported here). Sessions on separate threads would free each
// other's frames, so every call into the library holds this lock; calls are short and bounded
// by the request timeout.
std::mutex& LibraryLock() {
    // This function-local static is constructed once, on first use, and is shared by every session
    // and stream in the process.
    static std::mutex lock;
    return lock;
}

// Runs the callable with the library lock held and returns its result, so each library call is a
// short lambda. std::mutex is not recursive, so a Locked call must never run inside another one.
// For the same reason, FillAuth, which runs during a library call, takes no lock.
template <typename Call>
auto Locked(Call&& call) {
    std::lock_guard guard(LibraryLock());
    return call();
}

// Wraps a handle opened by OpenRead. The destructor closes it under the lock and uses the
// session's context, which must still exist at that point.
class SmbReadStream final : public ReadStream {
  public:
    SmbReadStream(ShareSession& session, SharePath path, SMBCCTX* context, SMBCFILE* file)
        : session_(session), path_(std::move(path)), context_(context), file_(file) {}
    ~SmbReadStream() override {
        Locked([&] { return smbc_getFunctionClose(context_)(context_, file_); });
    }
    SmbReadStream(const SmbReadStream&) = delete;
    SmbReadStream& operator=(const SmbReadStream&) = delete;

    // Makes one library read per call, and the byte count goes straight into got. A negative count
    // goes through the session's Failure, which may probe the server.
    VfsStatus Read(char* buffer, std::size_t capacity, std::size_t& got) override {
        ssize_t n = Locked(
            [&] { return smbc_getFunctionRead(context_)(context_, file_, buffer, capacity); });
        if (n < 0)
            return session_.Failure(path_, errno);
        got = static_cast<std::size_t>(n);
        return VfsStatus::Ok();
    }

  private:
    ShareSession& session_;
    SharePath path_;
    SMBCCTX* context_;
    SMBCFILE* file_;
};

// file_ becomes null once Finish has run. After that the destructor does nothing, and Write and
// Finish return EBADF.
class SmbWriteStream final : public WriteStream {
  public:
    SmbWriteStream(ShareSession& session, SharePath path, SMBCCTX* context, SMBCFILE* file)
        : session_(session), path_(std::move(path)), context_(context), file_(file) {}
    ~SmbWriteStream() override {
        if (file_)
            Locked([&] { return smbc_getFunctionClose(context_)(context_, file_); });
    }
    SmbWriteStream(const SmbWriteStream&) = delete;
    SmbWriteStream& operator=(const SmbWriteStream&) = delete;

    // Loops because one write may accept fewer bytes than asked. For example, size 10000 with 4096
    // accepted advances data by 4096 and leaves 5904. A count of zero is reported as EIO, so the
    // loop cannot spin forever.
    VfsStatus Write(const char* data, std::size_t size) override {
        if (!file_)
            return VfsStatus::Fail(VfsError::kIo, EBADF);
        while (size > 0) {
            ssize_t n = Locked(
                [&] { return smbc_getFunctionWrite(context_)(context_, file_, data, size); });
            if (n <= 0)
                return session_.Failure(path_, n < 0 ? errno : EIO);
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return VfsStatus::Ok();
    }

    VfsStatus Finish() override {
        if (!file_)
            return VfsStatus::Fail(VfsError::kIo, EBADF);
        // The handle is taken out of file_ before closing. A failed close is therefore not retried
        // by the destructor.
        SMBCFILE* file = file_;
        file_ = nullptr;
        if (Locked([&] { return smbc_getFunctionClose(context_)(context_, file); }) != 0)
            return session_.Failure(path_, errno);
        return VfsStatus::Ok();
    }

  private:
    ShareSession& session_;
    SharePath path_;
    SMBCCTX* context_;
    SMBCFILE* file_;
};

}  // namespace

// Holds the library lock for the whole setup, because creating the first context initialises
// process-wide state. On any failure context_ stays null, and Resolve then fails every operation
// with kIo.
ShareSession::ShareSession(Credentials credentials, SessionOptions options)
    : credentials_(std::move(credentials)), options_(options) {
    std::lock_guard guard(LibraryLock());
    SMBCCTX* context = smbc_new_context();
    if (!context)
        return;
    smbc_setDebug(context, 0);
    // Lets AuthCallback reach this session's credentials.
    smbc_setOptionUserData(context, this);
    smbc_setFunctionAuthDataWithContext(context, &AuthCallback);
    smbc_setOptionNoAutoAnonymousLogin(context, 1);
    smbc_setTimeout(context, options_.requestTimeoutMs);
    // Left at its default, libsmbclient falls back to clear text where the configuration
    // requires encryption and the server cannot provide it.
    if (ClientRequiresEncryption()) {
        smbc_setOptionSmbEncryptionLevel(context, SMBC_ENCRYPTLEVEL_REQUIRE);
        // A guest or anonymous session has no key to encrypt with; libsmbclient would go on
        // in the clear.
        encryptionImpossible_ = credentials_.Anonymous();
    }
    // On failure the half-built context is freed and context_ is left null.
    if (!smbc_init_context(context)) {
        smbc_free_context(context, 0);
        return;
    }
    // The protocol floor is a process-wide setting of the library: set once.
    static bool protocolFloorSet = false;
    // The flag is set only when the call succeeds, so a failed attempt is retried by the next
    // session. It is read and written under the library lock.
    if (!protocolFloorSet)
        protocolFloorSet = smbc_setOptionProtocols(context, ClientMinProtocol().c_str(), nullptr);
    // Assigned only after the context is fully initialised, so a non-null context_ always means a
    // usable context.
    context_ = context;
}

// Clears the user data before freeing, so no callback can reach a session that is being destroyed.
ShareSession::~ShareSession() {
    if (context_) {
        std::lock_guard guard(LibraryLock());
        smbc_setOptionUserData(context_, nullptr);
        smbc_free_context(context_, 1);
    }
}

// When domain is empty, the workgroup buffer keeps whatever the library put there. The user and
// password are always overwritten, and may be truncated to the buffer sizes.
void ShareSession::FillAuth(char* workgroup, int workgroupLength, char* user, int userLength,
                            char* password, int passwordLength) const {
    if (!credentials_.domain.empty())
        CopyField(workgroup, workgroupLength, credentials_.domain);
    CopyField(user, userLength, credentials_.user);
    CopyField(password, passwordLength, credentials_.password);
}

// The checks run in this order: a missing context gives kIo, an impossible encryption gives
// kAccessDenied with EPROTO, and unparsable text gives kInvalidPath. The encryption check comes
// before parsing, so with anonymous credentials under required encryption, every path fails. No
// network traffic happens here.
VfsStatus ShareSession::Resolve(const std::string& path, SharePath& parsed) const {
    if (!context_)
        return VfsStatus::Fail(VfsError::kIo);
    if (encryptionImpossible_)
        return VfsStatus::Fail(VfsError::kAccessDenied, EPROTO);
    auto result = ParseSharePath(path);
    if (!result)
        return VfsStatus::Fail(VfsError::kInvalidPath, EINVAL);
    parsed = *result;
    return VfsStatus::Ok();
}

// An empty components list covers both the server root and a share root, so either one returns
// whenRoot without probing.
VfsStatus ShareSession::ResolveEntry(const std::string& path, SharePath& parsed,
                                     const VfsStatus& whenRoot) {
    if (VfsStatus status = Resolve(path, parsed); !status.ok())
        return status;
    if (parsed.components.empty())
        return whenRoot;
    return ProbeServer(parsed);
}

// Port 0 is replaced by kDefaultSmbPort before the key is built. So "\\fs1\docs" and the same
// server written with that port explicitly share one key. Only successful probes are remembered; a
// failing server is probed again on every call.
VfsStatus ShareSession::ProbeServer(const SharePath& path) {
    const std::uint16_t port = path.port != 0 ? path.port : kDefaultSmbPort;
    const std::string key = path.server + ":" + std::to_string(port);
    if (std::find(reachedServers_.begin(), reachedServers_.end(), key) != reachedServers_.end())
        return VfsStatus::Ok();
    VfsStatus status = ProbeTcp(path.server, port, options_.connectTimeoutMs);
    if (status.ok())
        reachedServers_.push_back(key);
    return status;
}

// A status that cannot be a network failure is returned unchanged. Otherwise the cache is emptied
// so the probe really reaches the network. If the probe fails, the result is kConnectionLost with
// the probe's errno. If it succeeds, the original status is returned and the server is cached
// again.
VfsStatus ShareSession::Failure(const SharePath& path, int err) {
    VfsStatus status = FromSmbErrno(err);
    if (!MayBeNetworkFailure(status))
        return status;
    // Generic failures are often a server that went away: ask the network afresh, so that the
    // user reads "connection lost" rather than a bare input/output error.
    reachedServers_.clear();
    VfsStatus probe = ProbeServer(path);
    if (!probe.ok())
        return VfsStatus::Fail(VfsError::kConnectionLost, probe.sysErrno);
    return status;
}

// Resolves first, so a malformed path fails without dropping the cache. The listing's entries are
// thrown away; only its status matters.
VfsStatus ShareSession::Connect(const std::string& where) {
    SharePath path;
    VfsStatus status = Resolve(where, path);
    if (!status.ok())
        return status;
    reachedServers_.clear();  // a connect always asks the network afresh
    std::vector<EntryInfo> entries;
    return List(where, entries);
}

// The share and components are cleared, so a path to any folder on the server still lists that
// server's shares.
VfsStatus ShareSession::EnumerateShares(const std::string& serverRoot,
                                        std::vector<EntryInfo>& shares) {
    shares.clear();
    SharePath path;
    VfsStatus status = Resolve(serverRoot, path);
    if (!status.ok())
        return status;
    path.share.clear();
    path.components.clear();
    if (status = ProbeServer(path); !status.ok())
        return status;
    SMBCFILE* dir =
        Locked([&] { return smbc_getFunctionOpendir(context_)(context_, path.Url().c_str()); });
    if (!dir) {
        return Failure(path, errno);
    }
    while (smbc_dirent* entry =
               Locked([&] { return smbc_getFunctionReaddir(context_)(context_, dir); })) {
        // Reads at most namelen + 1 bytes and stops at the first NUL.
        std::string name(entry->name, strnlen(entry->name, entry->namelen + 1));
        // IsSafeEntryName rejects empty names first, so name.back() is never called on an empty
        // string.
        if (entry->smbc_type != SMBC_FILE_SHARE || !IsSafeEntryName(name) || name.back() == '$')
            continue;
        EntryInfo info;
        info.name = name;
        info.kind = EntryKind::kShare;
        shares.push_back(info);
    }
    Locked([&] { return smbc_getFunctionClosedir(context_)(context_, dir); });
    // The sort compares raw bytes, so it is case-sensitive. For example, "Zeta" sorts before
    // "alpha".
    std::sort(shares.begin(), shares.end(),
              [](const EntryInfo& a, const EntryInfo& b) { return a.name < b.name; });
    return VfsStatus::Ok();
}

// Readdirplus2 returns each entry's stat along with its name, so no separate stat request is
// needed per entry. Entries keep the server's order.
VfsStatus ShareSession::ListFolder(const SharePath& path, std::vector<EntryInfo>& entries) {
    entries.clear();
    if (VfsStatus status = ProbeServer(path); !status.ok())
        return status;
    SMBCFILE* dir =
        Locked([&] { return smbc_getFunctionOpendir(context_)(context_, path.Url().c_str()); });
    if (!dir) {
        return Failure(path, errno);
    }
    auto readPlus = smbc_getFunctionReaddirPlus2(context_);
    struct stat st {};
    errno = 0;
    while (const libsmb_file_info* entry = Locked([&] { return readPlus(context_, dir, &st); })) {
        std::string name = entry->name ? entry->name : "";
        // A name that is not one safe component (".", "..", a slash) is never handed on.
        if (IsSafeEntryName(name))
            entries.push_back(InfoFromStat(name, st));
        // st is reset before the next entry, so fields the library leaves unset for one entry
        // cannot carry over from the previous one.
        st = {};
    }
    Locked([&] { return smbc_getFunctionClosedir(context_)(context_, dir); });
    return VfsStatus::Ok();
}

VfsStatus ShareSession::List(const std::string& path, std::vector<EntryInfo>& entries) {
    SharePath parsed;
    VfsStatus status = Resolve(path, parsed);
    if (!status.ok())
        return status;
    if (parsed.IsServerRoot())
        return EnumerateShares(path, entries);
    return ListFolder(parsed, entries);
}

// The server root is answered locally after the probe, as a kFolder named after the server. A
// share root is stat'ed and then marked kShare. Otherwise the entry takes the name of its last
// component.
VfsStatus ShareSession::Stat(const std::string& path, EntryInfo& info) {
    SharePath parsed;
    VfsStatus status = Resolve(path, parsed);
    if (!status.ok())
        return status;
    if (status = ProbeServer(parsed); !status.ok())
        return status;
    if (parsed.IsServerRoot()) {
        info = EntryInfo{parsed.server, EntryKind::kFolder, 0, 0};
        return VfsStatus::Ok();
    }
    struct stat st {};
    if (Locked([&] {
            return smbc_getFunctionStat(context_)(context_, parsed.Url().c_str(), &st);
        }) != 0)
        return Failure(parsed, errno);
    info = InfoFromStat(parsed.IsShareRoot() ? parsed.share : parsed.components.back(), st);
    if (parsed.IsShareRoot())
        info.kind = EntryKind::kShare;
    return VfsStatus::Ok();
}

// A server or share root gives kIsADirectory with no network traffic.
VfsStatus ShareSession::OpenRead(const std::string& path, std::unique_ptr<ReadStream>& stream) {
    SharePath parsed;
    if (VfsStatus status =
            ResolveEntry(path, parsed, VfsStatus::Fail(VfsError::kIsADirectory, EISDIR));
        !status.ok())
        return status;
    SMBCFILE* file = Locked([&] {
        return smbc_getFunctionOpen(context_)(context_, parsed.Url().c_str(), O_RDONLY, 0);
    });
    if (!file)
        return Failure(parsed, errno);
    stream = std::make_unique<SmbReadStream>(*this, parsed, context_, file);
    return VfsStatus::Ok();
}

// O_EXCL makes an existing file fail instead of being truncated. UploadToFreeName relies on this
// for its temporary file.
VfsStatus ShareSession::CreateNew(const std::string& path, std::unique_ptr<WriteStream>& stream) {
    SharePath parsed;
    if (VfsStatus status =
            ResolveEntry(path, parsed, VfsStatus::Fail(VfsError::kIsADirectory, EISDIR));
        !status.ok())
        return status;
    SMBCFILE* file = Locked([&] {
        return smbc_getFunctionOpen(context_)(context_, parsed.Url().c_str(),
                                              O_WRONLY | O_CREAT | O_EXCL, 0644);
    });
    if (!file)
        return Failure(parsed, errno);
    stream = std::make_unique<SmbWriteStream>(*this, parsed, context_, file);
    return VfsStatus::Ok();
}

// A root always exists, so it gives kExists.
VfsStatus ShareSession::MakeFolder(const std::string& path) {
    SharePath parsed;
    if (VfsStatus status = ResolveEntry(path, parsed, VfsStatus::Fail(VfsError::kExists, EEXIST));
        !status.ok())
        return status;
    if (Locked([&] {
            return smbc_getFunctionMkdir(context_)(context_, parsed.Url().c_str(), 0755);
        }) != 0)
        return Failure(parsed, errno);
    return VfsStatus::Ok();
}

// Both paths must lie below a share root, in the same share on the same server and port; anything
// else gives EXDEV. Stat(to) must answer kNotFound before the rename runs. Any other Stat failure
// is returned as is, and a rename failure is reported against the source path.
VfsStatus ShareSession::RenameNoReplace(const std::string& from, const std::string& to) {
    SharePath source;
    SharePath target;
    VfsStatus status = Resolve(from, source);
    if (!status.ok())
        return status;
    if (status = Resolve(to, target); !status.ok())
        return status;
    if (source.components.empty() || target.components.empty() || source.server != target.server ||
        source.port != target.port || source.share != target.share)
        return VfsStatus::Fail(VfsError::kInvalidPath, EXDEV);
    EntryInfo existing;
    status = Stat(to, existing);
    if (status.ok())
        return VfsStatus::Fail(VfsError::kExists, EEXIST);
    if (status.code != VfsError::kNotFound)
        return status;
    if (Locked([&] {
            return smbc_getFunctionRename(context_)(context_, source.Url().c_str(), context_,
                                                    target.Url().c_str());
        }) != 0)
        return Failure(source, errno);
    return VfsStatus::Ok();
}

VfsStatus ShareSession::RemoveFile(const std::string& path) {
    SharePath parsed;
    if (VfsStatus status =
            ResolveEntry(path, parsed, VfsStatus::Fail(VfsError::kIsADirectory, EISDIR));
        !status.ok())
        return status;
    if (Locked([&] { return smbc_getFunctionUnlink(context_)(context_, parsed.Url().c_str()); }) !=
        0)
        return Failure(parsed, errno);
    return VfsStatus::Ok();
}

// Depth is 0 at the path RemoveTree was given, and anything deeper than kMaxTreeDepth is refused
// with ELOOP. A non-folder is unlinked. A folder is emptied child by child before its rmdir,
// because removing a folder that still holds entries fails. The first failing child stops the
// walk, and children removed before it stay removed.
VfsStatus ShareSession::RemoveTreeAt(const SharePath& path, int depth) {
    if (depth > kMaxTreeDepth)
        return VfsStatus::Fail(VfsError::kInvalidPath, ELOOP);
    struct stat st {};
    if (Locked([&] { return smbc_getFunctionStat(context_)(context_, path.Url().c_str(), &st); }) !=
        0)
        return Failure(path, errno);
    if (!S_ISDIR(st.st_mode)) {
        if (Locked([&] {
                return smbc_getFunctionUnlink(context_)(context_, path.Url().c_str());
            }) != 0)
            return Failure(path, errno);
        return VfsStatus::Ok();
    }
    std::vector<EntryInfo> entries;
    if (VfsStatus status = ListFolder(path, entries); !status.ok())
        return status;
    for (const auto& entry : entries) {
        auto child = path.Child(entry.name);
        // Names that Child refuses are skipped. Such an entry remains, and the folder's rmdir then
        // reports the failure.
        if (!child)
            continue;
        if (VfsStatus status = RemoveTreeAt(*child, depth + 1); !status.ok())
            return status;
    }
    if (Locked([&] { return smbc_getFunctionRmdir(context_)(context_, path.Url().c_str()); }) != 0)
        return Failure(path, errno);
    return VfsStatus::Ok();
}

// A server or share root gives kInvalidPath, so the walk never starts at a root.
VfsStatus ShareSession::RemoveTree(const std::string& path) {
    SharePath parsed;
    // A whole share or server is never removed.
    if (VfsStatus status =
            ResolveEntry(path, parsed, VfsStatus::Fail(VfsError::kInvalidPath, EINVAL));
        !status.ok())
        return status;
    return RemoveTreeAt(parsed, 0);
}

// The output notation follows the folder's: a leading "\\" gives UNC, anything else gives a URL.
// For example, "\\fs1\docs" with "a.txt" gives "\\fs1\docs\a.txt". Unparsable text or a refused
// name gives "". This method does not use the context.
std::string ShareSession::Child(const std::string& folder, const std::string& name) const {
    auto parsed = ParseSharePath(folder);
    if (!parsed)
        return {};
    auto child = parsed->Child(name);
    if (!child)
        return {};
    return folder.starts_with("\\\\") ? child->Unc() : child->Url();
}

}  // namespace shares
