/*
 * Carries out the key management operations on the store's two folders: PKCS#12 files for own
 * identities in the key folder, and PEM/DER certificates of others in the certificate folder.
 * Listings read every file anew and turn each certificate into a display row. Imports first
 * compare against what is already stored (X509_cmp), so repeating an import adds nothing. New
 * files get the first free name of the form "<identity>.ext", "<identity>-2.ext", and so on, and
 * never overwrite a file. Export writes through a temporary file and renames it into place.
 */
#include "crypto/keylib/key_folder_ops.h"

#include <fcntl.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "crypto/keylib/cert_identity.h"
#include "crypto/keylib/pkcs12_file.h"

namespace keyfolders {
namespace {

namespace fs = std::filesystem;

// Converts any ASN.1 string type to UTF-8 and frees OpenSSL's buffer; returns "" when the
// conversion fails.
std::string Utf8Of(const ASN1_STRING* text) {
    unsigned char* utf8 = nullptr;
    int length = ASN1_STRING_to_UTF8(&utf8, text);
    if (length < 0)
        return {};
    std::string result(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return result;
}

// Returns only the first commonName entry of the subject, or "" when there is none.
std::string CommonNameOf(const X509* certificate) {
    const X509_NAME* subject = X509_get_subject_name(certificate);
    int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0)
        return {};
    return Utf8Of(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
}

// Formats a certificate time as YYYY-MM-DD. Returns "" for a null time or one OpenSSL cannot
// parse.
std::string DateOf(const ASN1_TIME* time) {
    struct tm parts {};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1)
        return {};
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday);
    return text;
}

// Example: a 3072-bit RSA key gives "RSA-3072". A P-256 key can report its group as "prime256v1"
// or "P-256", and both map to "EC P-256"; other curves keep their group name, such as "EC
// secp384r1".
std::string KeyKindOf(const X509* certificate) {
    EVP_PKEY* key = X509_get0_pubkey(certificate);
    if (key == nullptr)
        return {};
    if (EVP_PKEY_is_a(key, "RSA"))
        return "RSA-" + std::to_string(EVP_PKEY_get_bits(key));
    if (EVP_PKEY_is_a(key, "EC")) {
        char group[64] = {};
        std::size_t length = 0;
        if (EVP_PKEY_get_group_name(key, group, sizeof group, &length) == 1) {
            std::string name(group, length);
            if (name == "prime256v1" || name == "P-256")
                return "EC P-256";
            return "EC " + name;
        }
        return "EC";
    }
    return EVP_PKEY_get0_type_name(key) ? EVP_PKEY_get0_type_name(key) : "";
}

// Compares the lower-cased extension, so "CA.PEM" matches ".pem".
bool HasExtension(const fs::path& path, std::initializer_list<const char*> extensions) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const char* wanted) { return extension == wanted; });
}

// Lists only the folder's own regular files, without recursion. A missing folder or an iteration
// error ends the loop with whatever was gathered so far. Sorting by path makes the order of
// listings and imports the same from run to run.
std::vector<fs::path> CertificateFiles(const std::string& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError) &&
            HasExtension(it->path(), {".pem", ".crt", ".cer", ".der"}))
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// chmod is applied even when the folder already existed, so an existing folder also ends up with
// `mode`.
bool MakePrivateFolder(const std::string& folder, mode_t mode, std::string& error) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || chmod(folder.c_str(), mode) != 0) {
        error = "cannot create " + folder;
        return false;
    }
    return true;
}

// X509_cmp compares the encoded certificates, so two copies of the same certificate from different
// files count as equal.
bool SameCertificate(const X509* a, const X509* b) {
    return X509_cmp(a, b) == 0;
}

// Writes PEM text to a new file (never replacing one): "<base>.pem", "<base>-2.pem", ...
bool WriteNewPemFile(const std::string& base, X509* certificate, std::string& error) {
    // Tries up to 999 names. With O_EXCL an existing name fails with EEXIST and the next name is
    // tried, so no file is ever replaced. Any other open error ends the search.
    for (int n = 1; n < 1000; ++n) {
        std::string path = n == 1 ? base + ".pem" : base + "-" + std::to_string(n) + ".pem";
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            error = std::string("cannot create ") + path + ": " + std::strerror(errno);
            return false;
        }
        FILE* file = fdopen(fd, "w");
        if (file == nullptr) {
            close(fd);
            unlink(path.c_str());
            error = "cannot write " + path;
            return false;
        }
        // Each step runs even after an earlier one failed, so the stream is always closed. fsync
        // pushes the data to disk before success is reported. A failed write removes the partial
        // file.
        bool written = PEM_write_X509(file, certificate) == 1;
        written = (std::fflush(file) == 0) && written;
        written = (fsync(fileno(file)) == 0) && written;
        written = (std::fclose(file) == 0) && written;
        if (!written) {
            unlink(path.c_str());
            error = "cannot write " + path;
            return false;
        }
        return true;
    }
    error = "no free file name for " + base;
    return false;
}

}  // namespace

std::string SafeFileName(const std::string& identity) {
    std::string name;
    for (unsigned char c : identity) {
        bool safe = std::isalnum(c) || c == '@' || c == '.' || c == '_' || c == '-';
        name += safe ? static_cast<char>(c) : '_';
    }
    if (name.empty() || name.front() == '.')
        name.insert(name.begin(), '_');
    return name;
}

// One row per own identity, in the order the store lists them. validUntil is "" when the date
// cannot be parsed.
std::vector<OwnKeyRow> ListOwnKeys(const keystore::KeyStore& store) {
    std::vector<OwnKeyRow> rows;
    for (const auto& own : store.ListOwnIdentities()) {
        const X509* certificate = own.certificate.get();
        rows.push_back({own.identity, CommonNameOf(certificate), KeyKindOf(certificate),
                        DateOf(X509_get0_notAfter(certificate)), own.path});
    }
    return rows;
}

// Each certificate of a file becomes its own row. Files come in path order, and the stable sort by
// identity keeps that order within one identity. Certificates without an e-mail address sort
// first, since their identity is "".
std::vector<CertificateRow> ListCertificates(const keystore::KeyStore& store) {
    std::vector<CertificateRow> rows;
    for (const auto& file : CertificateFiles(store.certificateFolder())) {
        for (const auto& certificate : keystore::LoadCertificateFile(file.string())) {
            rows.push_back({keystore::PrimaryIdentity(certificate.get()),
                            CommonNameOf(certificate.get()),
                            DateOf(X509_get0_notAfter(certificate.get())), file.string()});
        }
    }
    std::stable_sort(
        rows.begin(), rows.end(),
        [](const CertificateRow& a, const CertificateRow& b) { return a.identity < b.identity; });
    return rows;
}

// Probes the file without a password. Unreadable and not-PKCS#12 files get different user texts; a
// real PKCS#12 file returns "", meaning a password can be asked for.
std::string KeyFileProblem(const std::string& file) {
    switch (keystore::ProbePkcs12(file)) {
        case keystore::Pkcs12FileKind::Pkcs12:
            return {};
        case keystore::Pkcs12FileKind::Unreadable:
            return "无法读取私钥文件 " + file + "，请检查文件是否存在以及读取权限。";
        case keystore::Pkcs12FileKind::NotPkcs12:
            break;
    }
    return "文件 " + file +
           " 不是有效的私钥文件（PKCS#12）：文件可能不完整，或者是其他类型的文件。";
}

ImportResult ImportPkcs12(const keystore::KeyStore& store, const std::string& file,
                          const std::string& password) {
    ImportResult result;
    keystore::UnlockedIdentity unlocked;
    // A damaged file is reported as Unreadable, just like a missing one.
    switch (keystore::UnlockPkcs12(file, password, unlocked)) {
        case keystore::UnlockStatus::Ok:
            break;
        case keystore::UnlockStatus::WrongPassword:
            result.status = ImportStatus::WrongPassword;
            return result;
        case keystore::UnlockStatus::Unreadable:
        case keystore::UnlockStatus::Damaged:
            result.status = ImportStatus::Unreadable;
            return result;
    }
    const std::string identity = keystore::PrimaryIdentity(unlocked.certificate.get());
    if (identity.empty()) {
        result.status = ImportStatus::NoIdentity;
        return result;
    }
    // Compares only against the certificates of own identities. A match still lists the identity,
    // so the caller can name it.
    for (const auto& own : store.ListOwnIdentities()) {
        if (SameCertificate(own.certificate.get(), unlocked.certificate.get())) {
            result.status = ImportStatus::AlreadyPresent;
            result.identities.push_back(identity);
            return result;
        }
    }
    // The key folder is created with, or set to, 0700 before anything is written.
    if (!MakePrivateFolder(store.keyFolder(), 0700, result.error)) {
        result.status = ImportStatus::WriteFailed;
        return result;
    }
    // The folder and the safe name are joined by plain concatenation.
    const std::string base = store.keyFolder() + SafeFileName(identity);
    for (int n = 1; n < 1000; ++n) {
        std::string path = n == 1 ? base + ".p12" : base + "-" + std::to_string(n) + ".p12";
        int errorNumber = 0;
        if (keystore::WritePkcs12(path, unlocked.key.get(), unlocked.certificate.get(), password,
                                  identity, keystore::Pkcs12WriteOptions{}, result.error,
                                  errorNumber)) {
            result.status = ImportStatus::Ok;
            result.identities.push_back(identity);
            // An earlier try whose name was taken may have filled `error`, so it is cleared on
            // success.
            result.error.clear();
            return result;
        }
        // Only a taken name leads to the next try. Any other failure stops, and WritePkcs12's
        // message stays in `error`.
        if (errorNumber != EEXIST)
            break;
    }
    result.status = ImportStatus::WriteFailed;
    return result;
}

ImportResult ImportCertificates(const keystore::KeyStore& store, const std::string& file) {
    ImportResult result;
    auto certificates = keystore::LoadCertificateFile(file);
    if (certificates.empty()) {
        result.status = ImportStatus::Unreadable;
        return result;
    }
    // What is there already, so that importing the same file twice adds nothing.
    std::vector<keystore::X509Ptr> present;
    // Loads every certificate already stored, so duplicates are found across all files and not
    // just by name.
    for (const auto& existing : CertificateFiles(store.certificateFolder())) {
        for (auto& certificate : keystore::LoadCertificateFile(existing.string()))
            present.push_back(std::move(certificate));
    }
    bool anyIdentity = false;
    bool anyPresent = false;
    for (const auto& certificate : certificates) {
        const std::string identity = keystore::PrimaryIdentity(certificate.get());
        if (identity.empty())
            continue;
        anyIdentity = true;
        bool known = std::any_of(present.begin(), present.end(), [&](const keystore::X509Ptr& p) {
            return SameCertificate(p.get(), certificate.get());
        });
        if (known) {
            anyPresent = true;
            continue;
        }
        // The certificate folder is created only before the first write, so an import that adds
        // nothing does not create it.
        if (result.identities.empty() &&
            !MakePrivateFolder(store.certificateFolder(), 0755, result.error)) {
            result.status = ImportStatus::WriteFailed;
            return result;
        }
        // A failure here returns at once. Files written earlier in this call stay on disk and
        // remain listed in `identities`.
        if (!WriteNewPemFile(store.certificateFolder() + SafeFileName(identity), certificate.get(),
                             result.error)) {
            result.status = ImportStatus::WriteFailed;
            return result;
        }
        // The certificate just written joins `present`, so a second copy later in the same file is
        // skipped.
        present.push_back(keystore::ShareCertificate(certificate.get()));
        result.identities.push_back(identity);
    }
    // Precedence: anything added gives Ok. Otherwise any certificate already stored gives
    // AlreadyPresent. NoIdentity is reported when no certificate names an e-mail address.
    if (!result.identities.empty())
        result.status = ImportStatus::Ok;
    else if (anyPresent)
        result.status = ImportStatus::AlreadyPresent;
    else
        result.status = anyIdentity ? ImportStatus::WriteFailed : ImportStatus::NoIdentity;
    return result;
}

bool ExportOwnCertificate(const std::string& keyFile, const std::string& destination,
                          std::string& error) {
    keystore::X509Ptr certificate = keystore::ReadPublicCertificate(keyFile);
    if (!certificate) {
        error = "cannot read the certificate of " + keyFile;
        return false;
    }
    // Written beside the destination first, so a failure never leaves half a file in its place.
    const std::string temporary = destination + ".part" + std::to_string(getpid());
    // "x" makes fopen fail if the temporary file already exists; "e" sets close-on-exec (a glibc
    // mode flag).
    FILE* file = std::fopen(temporary.c_str(), "wxe");
    if (file == nullptr) {
        error = std::string("cannot create ") + temporary + ": " + std::strerror(errno);
        return false;
    }
    bool written = PEM_write_X509(file, certificate.get()) == 1;
    written = (std::fflush(file) == 0) && written;
    written = (std::fclose(file) == 0) && written;
    // On any failure the temporary file is removed and the destination is left untouched.
    if (!written || std::rename(temporary.c_str(), destination.c_str()) != 0) {
        error = "cannot write " + destination;
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Removes exactly the given path; there is no check that it lies inside either folder.
bool DeleteKeyFile(const std::string& path, std::string& error) {
    if (unlink(path.c_str()) != 0) {
        error = std::string("cannot delete ") + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace keyfolders
