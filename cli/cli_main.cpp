// orvo-cli: the encryption engine for scripts and servers. Same data directory, configuration
// and keys as the desktop program.
#include <openssl/pem.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_ftp_jobs.h"
#include "cli/cli_jobs.h"
#include "cli/cli_options.h"
#include "cli/cli_smb_jobs.h"
#include "cli/ftp_connection.h"
#include "cli/ftp_target.h"
#include "cli/password_source.h"
#include "cli/terminal_dialog.h"
#include "crypto/key_mgr_ex.h"
#include "crypto/keylib/cert_identity.h"
#include "crypto/keylib/identity_factory.h"
#include "crypto/keylib/key_folder_ops.h"
#include "crypto/keylib/key_library.h"
#include "crypto/keylib/key_store.h"
#include "crypto/keylib/pkcs12_file.h"
#include "crypto/keylib/token_identities.h"
#include "crypto/keylib/token_import.h"
#include "crypto/middleware_adapter.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/temp_file_journal.h"
#include "shares/ftp_password_keyring.h"
#include "store/config_store.h"

namespace {

// Turns the timeout given in seconds into milliseconds for FtpTimeouts::WaitingFor, e.g. 30 s
// gives 30000.
constexpr int kMillisecondsPerSecond = 1000;

using cli::CliOptions;

// Every message box of the engine and the key library is printed on standard error; a shown
// message counts as a failure of the run.
int g_messagesShown = 0;

// Engine message boxes print on stderr and are counted; the key library's own boxes are passed to
// platform::ShowMessageBox with their text (empty for null) and flags.
void InstallMessagePrinter() {
    platform::SetMessageBoxHook([](const std::string& text, const std::string&, unsigned flags,
                                   const platform::MessageBoxParams&) {
        ++g_messagesShown;
        std::fprintf(stderr, "orvo-cli: %s\n", text.c_str());
        // Questions are answered "no": a script is never asked to confirm anything.
        return (flags & 0xF) == platform::MB_YESNO ? platform::IDNO : platform::IDOK;
    });
    keylib::SetSpecialMessageBox([](const char* text, const char*, unsigned flags) {
        return platform::ShowMessageBox(text ? text : "", flags);
    });
}

// The hooks capture `passwords` by reference, so it must outlive them; main's object lives until
// the program returns.
void InstallPasswordHooks(cli::PasswordSource& passwords) {
    keylib::KeyLibraryHooks hooks;
    hooks.askPassword = [&passwords](const keylib::PasswordRequest& request) {
        if (request.forPin()) {
            // For a token "T" and identity "a@b" after a wrong PIN with one try left, the prompt
            // reads: Wrong PIN. PIN of token "T" for a@b (last try before the PIN locks):
            std::string prompt = "PIN of token \"" + request.token + "\" for " + request.identity;
            if (request.previousWasWrong)
                prompt = "Wrong PIN. " + prompt;
            if (request.triesLeft == 1)
                prompt += " (last try before the PIN locks)";
            return passwords.Ask(prompt + ": ");
        }
        std::string prompt = "Password for " + request.identity;
        if (request.previousWasWrong)
            prompt = "Wrong password. " + prompt;
        return passwords.Ask(prompt + ": ");
    };
    // New identities are made with "identity create", never in the middle of a job.
    hooks.askNewIdentity =
        [](const keylib::NewIdentityRequest& request) -> std::optional<keylib::NewIdentityAnswer> {
        std::fprintf(stderr,
                     "orvo-cli: %s has no key here; create one with: orvo-cli identity "
                     "create --email %s\n",
                     request.identity.c_str(), request.identity.c_str());
        return std::nullopt;
    };
    keylib::SetKeyLibraryHooks(std::move(hooks));
}

// A fresh KeyStore is built from the data folder on each call; nothing is cached between commands.
keystore::KeyStore Store(const std::string& dataDir) {
    return keystore::KeyStore::InDataFolder(dataDir);
}

int IdentityCreate(const CliOptions& options, const std::string& dataDir,
                   cli::PasswordSource& passwords) {
    auto password = passwords.Ask("New password for " + options.email + ": ");
    // Both a missing answer and an empty one are refused, so a key is never protected by an empty
    // password.
    if (!password || password->empty()) {
        std::fprintf(stderr, "orvo-cli: a password is needed to protect the new key\n");
        return cli::kExitItemFailed;
    }
    // The confirmation is asked only when neither a password file nor a descriptor supplies
    // passwords.
    if (options.passwordFile.empty() && !options.passwordFd) {
        auto again = passwords.Ask("Repeat the password: ");
        if (!again || *again != *password) {
            std::fprintf(stderr, "orvo-cli: the two passwords differ\n");
            return cli::kExitItemFailed;
        }
    }
    keystore::NewIdentityOptions identityOptions;
    // --ec selects an EC P-256 key, otherwise RSA; --name becomes the certificate's common name.
    identityOptions.kind = options.ec ? keystore::KeyKind::EcP256 : keystore::KeyKind::Rsa;
    identityOptions.commonName = options.name;
    auto result = Store(dataDir).CreateIdentity(options.email, *password, identityOptions);
    if (!result.ok) {
        std::fprintf(stderr, "orvo-cli: %s\n", result.error.c_str());
        return cli::kExitItemFailed;
    }
    // On success the path of the new key is printed on stdout.
    std::printf("%s\n", result.path.c_str());
    return cli::kExitOk;
}

// One line per identity: the identity, where its key lives (the key file, or "token" and the
// token's label) and, for a token, the identity's pkcs11: URI.
int IdentityList(const std::string& dataDir) {
    // Key files of own identities are listed first, then identities found on tokens.
    for (const auto& identity : Store(dataDir).ListOwnIdentities()) {
        std::printf("%s\t%s\n", identity.identity.c_str(), identity.path.c_str());
    }
    tokens::TokenListing onTokens = tokens::ListTokenIdentities();
    for (const auto& identity : onTokens.identities) {
        // Envelopes for it are made with this copy while the token is away.
        Store(dataDir).KeepCertificate(identity.identity, identity.certificate.get());
        std::printf("%s\ttoken \"%s\"\t%s\n", identity.identity.c_str(),
                    identity.tokenLabel.c_str(), identity.uri.c_str());
    }
    // Module problems are printed but do not change the exit code of the listing.
    for (const auto& problem : onTokens.problems)
        std::fprintf(stderr, "orvo-cli: PKCS#11 module %s\n", problem.c_str());
    return cli::kExitOk;
}

// A non-Ok status with no error text prints "not imported"; on success each imported identity goes
// on its own stdout line.
int ReportImport(const keyfolders::ImportResult& result, const std::string& file) {
    if (result.status != keyfolders::ImportStatus::Ok) {
        std::fprintf(stderr, "orvo-cli: %s: %s\n", file.c_str(),
                     result.error.empty() ? "not imported" : result.error.c_str());
        return cli::kExitItemFailed;
    }
    for (const auto& identity : result.identities)
        std::printf("%s\n", identity.c_str());
    return cli::kExitOk;
}

// Copies a PKCS#12 identity onto a token; prints the new identity's pkcs11: URI.
int ImportToToken(const std::string& file, const std::string& password, const std::string& uri,
                  cli::PasswordSource& passwords) {
    keystore::UnlockedIdentity unlocked;
    // The file is unlocked before the PIN is asked, so a wrong password or unreadable file never
    // leads to a PIN prompt.
    switch (keystore::UnlockPkcs12(file, password, unlocked)) {
        case keystore::UnlockStatus::Ok:
            break;
        case keystore::UnlockStatus::WrongPassword:
            std::fprintf(stderr, "orvo-cli: %s: wrong password\n", file.c_str());
            return cli::kExitItemFailed;
        default:
            std::fprintf(stderr, "orvo-cli: %s: not a readable PKCS#12 identity\n", file.c_str());
            return cli::kExitItemFailed;
    }
    // The token entry is keyed by the e-mail address in the certificate; without one the import
    // stops before the token is touched.
    const std::string identity = keystore::PrimaryIdentity(unlocked.certificate.get());
    if (identity.empty()) {
        std::fprintf(stderr, "orvo-cli: %s: the certificate names no e-mail address\n",
                     file.c_str());
        return cli::kExitItemFailed;
    }
    auto pin = passwords.Ask("PIN of token " + uri + ": ");
    if (!pin)
        return cli::kExitItemFailed;
    tokens::TokenImportResult result =
        tokens::ImportToToken(uri, unlocked.key.get(), unlocked.certificate.get(), identity, *pin);
    if (result.status != tokens::TokenImportStatus::Ok) {
        std::fprintf(stderr, "orvo-cli: %s: %s\n", uri.c_str(), result.error.c_str());
        return cli::kExitItemFailed;
    }
    std::printf("%s\t%s\n", identity.c_str(), result.uri.c_str());
    return cli::kExitOk;
}

int IdentityImport(const CliOptions& options, const std::string& dataDir,
                   cli::PasswordSource& passwords) {
    const std::string& file = options.paths.front();
    // No password is asked for a file that no password opens.
    if (keystore::ProbePkcs12(file) != keystore::Pkcs12FileKind::Pkcs12) {
        std::fprintf(stderr,
                     "orvo-cli: %s: not a readable PKCS#12 key file (truncated or of "
                     "another kind)\n",
                     file.c_str());
        return cli::kExitItemFailed;
    }
    auto password = passwords.Ask("Password of " + file + ": ");
    if (!password)
        return cli::kExitItemFailed;
    // With --to-token the identity goes onto the token instead of into the key store.
    if (!options.toToken.empty())
        return ImportToToken(file, *password, options.toToken, passwords);
    return ReportImport(keyfolders::ImportPkcs12(Store(dataDir), file, *password), file);
}

int CertImport(const CliOptions& options, const std::string& dataDir) {
    const std::string& file = options.paths.front();
    return ReportImport(keyfolders::ImportCertificates(Store(dataDir), file), file);
}

int CertExport(const CliOptions& options, const std::string& dataDir) {
    // Only an own identity of the key store can be exported; the certificate is written to the
    // --out path.
    auto own = Store(dataDir).FindOwnIdentity(options.email);
    if (!own) {
        std::fprintf(stderr, "orvo-cli: no own identity %s\n", options.email.c_str());
        return cli::kExitItemFailed;
    }
    std::string error;
    if (!keyfolders::ExportOwnCertificate(own->path, options.out, error)) {
        std::fprintf(stderr, "orvo-cli: %s\n", error.c_str());
        return cli::kExitItemFailed;
    }
    return cli::kExitOk;
}

int ConfigSetSelf(const CliOptions& options) {
    store::ConfigStore config;
    // The whole configuration is loaded first so saving keeps every other setting.
    config.LoadConfig();
    config.SelfAddress = options.paths.front();
    if (config.SaveConfig() != 0) {
        std::fprintf(stderr, "orvo-cli: the configuration could not be written\n");
        return cli::kExitItemFailed;
    }
    return cli::kExitOk;
}

int EncryptOrDecrypt(const CliOptions& options, cli::PasswordSource& passwords) {
    crypto::CKeyMgrEx& binding = crypto::CKeyMgrEx::Instance();
    // Binding, Startup and InitModual run before the middleware is built, in that order, as in
    // BindMiddleware.
    if (!binding.IsBound())
        return cli::kExitItemFailed;  // the binding has said why
    binding.Startup();
    keylib::InitModual(0, binding.Interface());
    auto middleware = std::make_unique<crypto::KeyMgrExMiddleware>(binding);
    // Decryption needs no own identity or recipients, so it runs before the configuration is read.
    if (options.command[0] == "decrypt") {
        bool done = cli::UsesShares(options)
                        ? cli::RunDecryptFromShares(options, *middleware, passwords)
                        : cli::RunDecrypt(options, *middleware);
        // Success needs both a true job result and no message box shown anywhere in the run.
        return done && g_messagesShown == 0 ? cli::kExitOk : cli::kExitItemFailed;
    }
    store::ConfigStore config;
    config.LoadConfig();
    // --identity overrides the configured self address; with neither, the run stops with the usage
    // code.
    const std::string own = options.identity.empty() ? config.SelfAddress : options.identity;
    if (own.empty()) {
        std::fprintf(stderr,
                     "orvo-cli: no own identity: use --identity ID or "
                     "orvo-cli config set-self ID\n");
        return cli::kExitUsage;
    }
    std::string error;
    auto recipients = cli::ExpandRecipients(options.recipients, error);
    if (!error.empty()) {
        std::fprintf(stderr, "orvo-cli: %s\n", error.c_str());
        return cli::kExitUsage;
    }
    bool done = cli::UsesShares(options)
                    ? cli::RunEncryptToShare(options, own, recipients, *middleware, passwords)
                    : cli::RunEncrypt(options, own, recipients, *middleware);
    return done && g_messagesShown == 0 ? cli::kExitOk : cli::kExitItemFailed;
}

// Binds the middleware and the key library for a job that encrypts or decrypts; null when the
// binding failed (it has said why).
std::unique_ptr<crypto::KeyMgrExMiddleware> BindMiddleware() {
    crypto::CKeyMgrEx& binding = crypto::CKeyMgrEx::Instance();
    if (!binding.IsBound())
        return nullptr;
    binding.Startup();
    keylib::InitModual(0, binding.Interface());
    return std::make_unique<crypto::KeyMgrExMiddleware>(binding);
}

int UploadOrDownload(const CliOptions& options, cli::PasswordSource& passwords) {
    std::string error;
    // A URL given with --ftp-url takes precedence over a saved account.
    auto target = options.ftpUrl.empty() ? cli::FtpTargetOfAccount(options.ftpAccount, error)
                                         : cli::ParseFtpUrl(options.ftpUrl, error);
    if (!target) {
        std::fprintf(stderr, "orvo-cli: %s\n", error.c_str());
        return cli::kExitUsage;
    }
    const bool download = options.command[0] == "download";
    std::string own;
    std::vector<std::string> recipients;
    // An own identity and recipients are needed only for an encrypted upload.
    if (!download && !options.plain) {
        store::ConfigStore config;
        config.LoadConfig();
        own = options.identity.empty() ? config.SelfAddress : options.identity;
        if (own.empty()) {
            std::fprintf(stderr,
                         "orvo-cli: no own identity: use --identity ID or "
                         "orvo-cli config set-self ID\n");
            return cli::kExitUsage;
        }
        recipients = cli::ExpandRecipients(options.recipients, error);
        if (!error.empty()) {
            std::fprintf(stderr, "orvo-cli: %s\n", error.c_str());
            return cli::kExitUsage;
        }
    }
    std::unique_ptr<crypto::KeyMgrExMiddleware> middleware;
    // A download may decrypt and an encrypted upload encrypts, so both bind the middleware; a
    // plain upload keeps it null, which RunUpload accepts.
    if (download || !options.plain) {
        middleware = BindMiddleware();
        if (!middleware)
            return cli::kExitItemFailed;
    }
    // The FTP password is asked only when the target does not already carry one, and is written
    // into the account used to log in.
    if (target->needsPassword) {
        auto password = passwords.Ask("FTP password of " + target->account.userName + " at " +
                                      target->display + ": ");
        if (!password) {
            std::fprintf(stderr, "orvo-cli: no password for the FTP login\n");
            return cli::kExitItemFailed;
        }
        target->account.password = *password;
    }
    cli::InstallInterruptHandler();
    cli::FtpConnection connection;
    connection.session().SetTimeouts(
        ftp::FtpTimeouts::WaitingFor(options.ftpTimeoutSeconds * kMillisecondsPerSecond));
    if (!connection.Open(*target, error)) {
        std::fprintf(stderr, "orvo-cli: %s\n", error.c_str());
        return cli::kExitItemFailed;
    }
    // A download dereferences the middleware, which the bind above made non-null for that case.
    bool done = download ? cli::RunDownload(options, *middleware, connection)
                         : cli::RunUpload(options, own, recipients, middleware.get(), connection);
    return done && g_messagesShown == 0 ? cli::kExitOk : cli::kExitItemFailed;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Help is checked before parsing, so "--help" works even with arguments the parser would
    // reject.
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(cli::UsageText(), stdout);
        return cli::kExitOk;
    }
    CliOptions options = cli::ParseCommandLine(args);
    if (!options.error.empty()) {
        // A parse error prints the reason followed by the usage text and exits with the usage
        // code.
        std::fprintf(stderr, "orvo-cli: %s\n%s", options.error.c_str(), cli::UsageText());
        return cli::kExitUsage;
    }
    const std::string dataDir = platform::EnsureDataDirectory();
    if (dataDir.empty()) {
        std::fprintf(stderr, "orvo-cli: the data directory cannot be created\n");
        return cli::kExitItemFailed;
    }
    // Hidden outputs that a killed run of this program or of orvo-cli left behind.
    platform::SweepStaleTempFiles();
    // Hooks are installed before any command runs, so every message box and password prompt goes
    // through the terminal.
    InstallMessagePrinter();
    cli::PasswordSource passwords(options.passwordFile, options.passwordFd);
    InstallPasswordHooks(passwords);
    keylib::SetComonseFilePath(dataDir);
    keylib::SetDecEnabled(1);
    {
        store::ConfigStore config;
        config.LoadConfig();
        keylib::SetTokenModulePath(config.TokenModule);
    }

    // Commands are dispatched by their first word, then by word pairs for identities and
    // certificates.
    const auto& c = options.command;
    if (c[0] == "encrypt" || c[0] == "decrypt")
        return EncryptOrDecrypt(options, passwords);
    if (c[0] == "upload" || c[0] == "download") {
        // A saved account's password may be in the desktop's keyring.
        shares::FtpPasswordKeyring::Install();
        return UploadOrDownload(options, passwords);
    }
    if (c[1] == "create")
        return IdentityCreate(options, dataDir, passwords);
    if (c[0] == "identity" && c[1] == "list")
        return IdentityList(dataDir);
    if (c[0] == "identity" && c[1] == "import")
        return IdentityImport(options, dataDir, passwords);
    if (c[0] == "cert" && c[1] == "import")
        return CertImport(options, dataDir);
    if (c[0] == "cert" && c[1] == "export")
        return CertExport(options, dataDir);
    // Any command not matched above is taken as setting the own address.
    return ConfigSetSelf(options);
}
