// Which recipients the key store can encrypt for: every identity named by an own identity or by a
// certificate of the certificate folder that can receive an envelope. Read once per dialog, so
// that marking every entry does not read the folders again. Toolkit-free.
#pragma once
#include <set>
#include <string>
#include <vector>

#include "crypto/keylib/key_store.h"
#include "store/config_store.h"

namespace panes {

class RecipientCertificates {
  public:
    RecipientCertificates() = default;
    static RecipientCertificates Read(const keystore::KeyStore& store);
    // The key store of the data directory.
    static RecipientCertificates ReadDataFolder();

    // True when an envelope can be made for `identity` (letter case and surrounding space
    // ignored).
    bool Has(const std::string& identity) const;
    // The identities of other people's certificates, sorted.
    std::vector<std::string> CertificateIdentities() const;

  private:
    std::set<std::string> identities_;    // normalized, own and other people's
    std::set<std::string> certificates_;  // normalized, the certificate folder's
};

// Whether every address a recipient token stands for has a certificate; a group needs one for
// each of its contacts (a group unknown or without contacts has none to offer).
bool TokenHasCertificate(const std::string& token, const store::ConfigStore& config,
                         const RecipientCertificates& certificates);

// The addresses among `tokens` (groups expanded, in order, each once) that have no certificate.
std::vector<std::string> AddressesWithoutCertificate(const std::vector<std::string>& tokens,
                                                     const store::ConfigStore& config,
                                                     const RecipientCertificates& certificates);

}  // namespace panes
