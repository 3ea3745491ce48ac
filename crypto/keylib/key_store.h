// The identities of this machine: own identities as PKCS#12 files in the key folder, other
// people's certificates (PEM or DER, *.pem *.crt *.cer *.der) in the certificate folder. An
// identity is found by the e-mail address its certificate names, not by the file name.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "crypto/keylib/identity_factory.h"
#include "crypto/keylib/openssl_ptr.h"
#include "crypto/keylib/pkcs12_file.h"

namespace keystore {

struct OwnIdentity {
    std::string identity;  // the certificate's first e-mail address
    std::string path;      // the PKCS#12 file
    X509Ptr certificate;
};

class KeyStore {
  public:
    KeyStore(std::string keyFolder, std::string certificateFolder);
    // The folders "keys/" and "certs/" of a data folder.
    static KeyStore InDataFolder(const std::string& dataFolder);

    const std::string& keyFolder() const { return keyFolder_; }
    const std::string& certificateFolder() const { return certificateFolder_; }

    // Every readable own identity, ordered by identity then file name.
    std::vector<OwnIdentity> ListOwnIdentities() const;
    // The own identity whose certificate names `identity`.
    std::optional<OwnIdentity> FindOwnIdentity(const std::string& identity) const;
    // The best certificate naming `identity` that can receive an envelope: own identities first,
    // then the certificate folder; among several, a currently valid one with the latest end.
    X509Ptr FindCertificate(const std::string& identity) const;

    // Creates an own identity from nothing. Fails when one already exists for the identity.
    struct CreateResult {
        bool ok = false;
        std::string path;
        std::string error;
        int errorNumber = 0;
        bool alreadyExists = false;
        EvpPkeyPtr key;  // the new identity, already unlocked
        X509Ptr certificate;
    };
    CreateResult CreateIdentity(const std::string& identity, const std::string& password,
                                const NewIdentityOptions& options) const;

    // Keeps a copy of a certificate in the certificate folder (an identity on a token, so that
    // envelopes can be made for it while the token is away). Nothing is written when the same
    // certificate is there already. False when it cannot be written.
    bool KeepCertificate(const std::string& identity, X509* certificate) const;

    void SetWriteOptions(const Pkcs12WriteOptions& options) { writeOptions_ = options; }

  private:
    std::string keyFolder_;
    std::string certificateFolder_;
    Pkcs12WriteOptions writeOptions_;
};

// Every certificate in a PEM (one or more) or DER file; empty when it holds none.
std::vector<X509Ptr> LoadCertificateFile(const std::string& path);

}  // namespace keystore
