// What the key management window does to the key and certificate folders, without a window:
// listing own identities and other people's certificates, importing PKCS#12 and certificate
// files, exporting one's own certificate and deleting a file.
#pragma once
#include <string>
#include <vector>

#include "crypto/keylib/key_store.h"

namespace keyfolders {

struct OwnKeyRow {
    std::string identity;
    std::string commonName;
    std::string keyKind;     // "RSA-3072", "EC P-256", ...
    std::string validUntil;  // YYYY-MM-DD
    std::string path;        // the PKCS#12 file
};

struct CertificateRow {
    std::string identity;  // "" when the certificate names no e-mail address
    std::string commonName;
    std::string validUntil;
    std::string path;  // the file holding it
};

std::vector<OwnKeyRow> ListOwnKeys(const keystore::KeyStore& store);
// Every certificate of every certificate file, ordered by identity then file.
std::vector<CertificateRow> ListCertificates(const keystore::KeyStore& store);

enum class ImportStatus {
    Ok,
    Unreadable,      // missing, unreadable, or not a file of the expected kind
    WrongPassword,   // PKCS#12 only
    NoIdentity,      // no certificate in it names an e-mail address
    AlreadyPresent,  // the very same certificate is already there
    WriteFailed,
};

struct ImportResult {
    ImportStatus status = ImportStatus::Unreadable;
    std::vector<std::string> identities;  // what was added
    std::string error;
};

// Why `file` cannot be imported as a key file whatever its password, "" when it can be tried:
// checked before a password is asked.
std::string KeyFileProblem(const std::string& file);

// Adds an own identity from a PKCS#12 file opened with `password`. The key is written anew in
// the key folder, protected by the same password, with its certificate readable without it.
ImportResult ImportPkcs12(const keystore::KeyStore& store, const std::string& file,
                          const std::string& password);

// Adds every certificate of a PEM or DER file that names an e-mail address to the certificate
// folder (one PEM file per certificate, never replacing a file).
ImportResult ImportCertificates(const keystore::KeyStore& store, const std::string& file);

// Writes the certificate of an own identity (never its key) as PEM to `destination`.
bool ExportOwnCertificate(const std::string& keyFile, const std::string& destination,
                          std::string& error);

// Deletes one key or certificate file.
bool DeleteKeyFile(const std::string& path, std::string& error);

// A file name made of the identity's safe characters.
std::string SafeFileName(const std::string& identity);

}  // namespace keyfolders
