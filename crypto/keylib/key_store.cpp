/*
 * Keeps own identities as PKCS#12 files in a key folder and other people's certificates as PEM or
 * DER files in a certificate folder, both paths ending in a slash. ListOwnIdentities reads every
 * .p12/.pfx file, FindOwnIdentity keeps the best of those naming an address, and FindCertificate
 * prefers that own certificate before scanning the certificate folder. CreateIdentity generates a
 * key and certificate and writes them under a name built from the address. KeepCertificate stores
 * a token's certificate once, under a name tagged with its digest. No results are cached, so every
 * lookup reads the folders again.
 */
#include "crypto/keylib/key_store.h"

#include <openssl/pem.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "crypto/keylib/cert_identity.h"

namespace keystore {
namespace {

// 1 << 20 is 1048576 bytes; LoadCertificateFile skips larger files without opening them.
constexpr std::uintmax_t kMaxCertificateFileSize = 1 << 20;

// "keys" becomes "keys/", "keys/" stays as it is, and an empty folder stays empty, which FilesOf
// treats as having no files.
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/')
        folder.push_back('/');
    return folder;
}

// extension() keeps the dot, so "A.P12" yields ".p12" and matches the lowercase list.
std::string LowerExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// Regular files of a folder with one of the extensions, sorted by name.
std::vector<std::filesystem::path> FilesOf(const std::string& folder,
                                           std::initializer_list<const char*> extensions) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    if (folder.empty())
        return files;
    // The first error opening or advancing the folder ends the loop, and the files found so far
    // are returned.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code statError;
        // An entry whose status cannot be read counts as not regular and is skipped.
        if (!it->is_regular_file(statError))
            continue;
        std::string extension = LowerExtension(it->path());
        for (const char* wanted : extensions) {
            if (extension == wanted) {
                files.push_back(it->path());
                break;
            }
        }
    }
    // Sorting makes the order independent of the directory's order.
    std::sort(files.begin(), files.end());
    return files;
}

// Is `candidate` a better certificate than `best`: usable first, then valid now, then the
// later end of validity.
bool IsBetter(const X509* candidate, const X509* best) {
    // Any certificate beats having none.
    if (best == nullptr)
        return true;
    bool candidateValid = IsCurrentlyValid(candidate);
    bool bestValid = IsCurrentlyValid(best);
    if (candidateValid != bestValid)
        return candidateValid;
    int day = 0;
    int second = 0;
    // The difference runs from best's end to candidate's end, so a candidate ending one day later
    // gives day 1 and wins. Equal ends give 0 and 0, so the certificate found first is kept, and a
    // failed comparison keeps best as well.
    if (ASN1_TIME_diff(&day, &second, X509_get0_notAfter(best), X509_get0_notAfter(candidate)) != 1)
        return false;
    return day > 0 || (day == 0 && second > 0);
}

std::string FileNameFor(const std::string& identity) {
    std::string name;
    for (unsigned char c : identity) {
        bool safe = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '@' || c == '.' ||
                    c == '-' || c == '_' || c == '+' || c >= 0x80;
        name.push_back(safe ? static_cast<char>(c) : '_');
    }
    if (name.empty() || name[0] == '.')
        name.insert(name.begin(), '_');
    return name;
}

}  // namespace

KeyStore::KeyStore(std::string keyFolder, std::string certificateFolder)
    : keyFolder_(WithSlash(std::move(keyFolder))),
      certificateFolder_(WithSlash(std::move(certificateFolder))) {}

// A data folder "/d" gives "/d/keys/" and "/d/certs/".
KeyStore KeyStore::InDataFolder(const std::string& dataFolder) {
    std::string base = WithSlash(dataFolder);
    return KeyStore(base + "keys/", base + "certs/");
}

std::vector<OwnIdentity> KeyStore::ListOwnIdentities() const {
    std::vector<OwnIdentity> identities;
    for (const auto& file : FilesOf(keyFolder_, {".p12", ".pfx"})) {
        X509Ptr certificate = ReadPublicCertificate(file.string());
        if (!certificate)
            continue;
        std::string identity = PrimaryIdentity(certificate.get());
        if (identity.empty())
            continue;
        identities.push_back({identity, file.string(), std::move(certificate)});
    }
    TakeOpenSslError();
    // stable_sort keeps file-name order among several files of the same identity.
    std::stable_sort(
        identities.begin(), identities.end(),
        [](const OwnIdentity& a, const OwnIdentity& b) { return a.identity < b.identity; });
    return identities;
}

std::optional<OwnIdentity> KeyStore::FindOwnIdentity(const std::string& identity) const {
    std::optional<OwnIdentity> best;
    for (auto& own : ListOwnIdentities()) {
        if (!CertificateNamesIdentity(own.certificate.get(), identity))
            continue;
        if (!best || IsBetter(own.certificate.get(), best->certificate.get()))
            best = std::move(own);
    }
    return best;
}

X509Ptr KeyStore::FindCertificate(const std::string& identity) const {
    // An own certificate that cannot receive an envelope is skipped, and the search falls through
    // to the certificate folder.
    if (auto own = FindOwnIdentity(identity); own && CanReceiveEnvelope(own->certificate.get()))
        return std::move(own->certificate);
    X509Ptr best;
    for (const auto& file : FilesOf(certificateFolder_, {".pem", ".crt", ".cer", ".der"})) {
        for (auto& certificate : LoadCertificateFile(file.string())) {
            if (!CertificateNamesIdentity(certificate.get(), identity) ||
                !CanReceiveEnvelope(certificate.get()))
                continue;
            if (IsBetter(certificate.get(), best.get()))
                best = std::move(certificate);
        }
    }
    TakeOpenSslError();
    return best;
}

KeyStore::CreateResult KeyStore::CreateIdentity(const std::string& identity,
                                                const std::string& password,
                                                const NewIdentityOptions& options) const {
    CreateResult result;
    std::string email = NormalizeIdentity(identity);
    if (!IsPlausibleIdentity(email)) {
        result.error = "not an e-mail address: " + identity;
        return result;
    }
    // Uses the normalized address, the same form that goes into the file name.
    if (FindOwnIdentity(email)) {
        result.alreadyExists = true;
        result.error = "an identity exists already for " + email;
        return result;
    }
    std::error_code ec;
    std::filesystem::create_directories(keyFolder_, ec);
    // chmod runs even when the folder already existed, so it is always left as 0700.
    if (ec || chmod(keyFolder_.c_str(), 0700) != 0) {
        result.errorNumber = ec ? ec.value() : errno;
        result.error = "cannot create the key folder " + keyFolder_;
        return result;
    }
    GeneratedIdentity generated;
    if (!GenerateIdentity(email, options, generated, result.error))
        return result;
    std::string base = keyFolder_ + FileNameFor(email);
    // Tries base.p12, then base-2.p12 up to base-99.p12. It moves on only while WritePkcs12
    // reports EEXIST; any other failure returns its error at once, and after the last name result
    // is returned with ok false.
    for (int n = 1; n < 100; ++n) {
        std::string path = n == 1 ? base + ".p12" : base + "-" + std::to_string(n) + ".p12";
        if (WritePkcs12(path, generated.key.get(), generated.certificate.get(), password, email,
                        writeOptions_, result.error, result.errorNumber)) {
            result.ok = true;
            result.path = path;
            // Earlier attempts may have left an EEXIST message in error.
            result.error.clear();
            result.key = std::move(generated.key);
            result.certificate = std::move(generated.certificate);
            return result;
        }
        if (result.errorNumber != EEXIST)
            return result;
    }
    return result;
}

bool KeyStore::KeepCertificate(const std::string& identity, X509* certificate) const {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (certificate == nullptr ||
        X509_digest(certificate, EVP_sha256(), digest, &digestLength) != 1) {
        TakeOpenSslError();
        return false;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string tag;
    // The tag is the hex of the first four digest bytes, eight characters: bytes 0xab 0x01 0x00
    // 0xff give "ab0100ff".
    for (unsigned i = 0; i < 4 && i < digestLength; ++i) {
        tag.push_back(kHex[digest[i] >> 4]);
        tag.push_back(kHex[digest[i] & 15]);
    }
    // The name carries the certificate's digest: the same certificate is never written twice.
    const std::string path =
        certificateFolder_ + FileNameFor(NormalizeIdentity(identity)) + "-token-" + tag + ".pem";
    std::error_code ec;
    // An existing file is taken as already kept and is not rewritten.
    if (std::filesystem::exists(path, ec))
        return true;
    std::filesystem::create_directories(certificateFolder_, ec);
    // Writing to ".part" and renaming afterwards means the final name never holds a partly written
    // file.
    const std::string temporary = path + ".part";
    BioPtr file(BIO_new_file(temporary.c_str(), "wb"));
    bool written =
        file && PEM_write_bio_X509(file.get(), certificate) == 1 && BIO_flush(file.get()) == 1;
    // Closes the file before the rename.
    file.reset();
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        TakeOpenSslError();
        return false;
    }
    return true;
}

std::vector<X509Ptr> LoadCertificateFile(const std::string& path) {
    std::vector<X509Ptr> certificates;
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxCertificateFileSize)
        return certificates;
    BioPtr file(BIO_new_file(path.c_str(), "rb"));
    if (!file)
        return certificates;
    // Reads every PEM certificate in the file, in order.
    while (X509* certificate = PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr))
        certificates.emplace_back(certificate);
    // When no PEM certificate was found, the file is rewound and read once as a single DER
    // certificate.
    if (certificates.empty()) {
        BIO_reset(file.get());
        if (X509* certificate = d2i_X509_bio(file.get(), nullptr))
            certificates.emplace_back(certificate);
    }
    TakeOpenSslError();
    return certificates;
}

}  // namespace keystore
