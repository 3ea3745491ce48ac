/*
 * Collects the identities the key store can encrypt for, then answers per address or per recipient
 * token. Read first takes the identities of own identities whose certificate can receive an
 * envelope. It then takes those of each such certificate in the certificate folder's files, which
 * also go into the set of other people's identities. The token checks expand a group through the
 * configuration and test each contact's address with Has.
 */
#include "panes/recipients/recipient_certificates.h"

#include <algorithm>
#include <filesystem>

#include "crypto/keylib/cert_identity.h"
#include "platform/paths.h"
#include "store/recipient_tokens.h"

namespace panes {
namespace {

// The file kinds the key store reads from the certificate folder.
bool IsCertificateFile(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Only the lowered extension is compared, so "CERT.PEM" counts, and a file without one of
    // these four extensions is skipped.
    return extension == ".pem" || extension == ".crt" || extension == ".cer" || extension == ".der";
}

}  // namespace

RecipientCertificates RecipientCertificates::Read(const keystore::KeyStore& store) {
    RecipientCertificates result;
    for (const keystore::OwnIdentity& own : store.ListOwnIdentities()) {
        if (!keystore::CanReceiveEnvelope(own.certificate.get()))
            continue;
        for (const std::string& identity : keystore::IdentitiesOfCertificate(own.certificate.get()))
            result.identities_.insert(identity);
    }
    namespace fs = std::filesystem;
    std::error_code error;
    // An error opening or advancing the iterator ends the loop quietly, so a missing or unreadable
    // folder leaves only the own identities.
    for (fs::directory_iterator it(store.certificateFolder(), error), end; !error && it != end;
         it.increment(error)) {
        // A failed file-type query counts as not a regular file and skips the entry without
        // stopping the walk.
        std::error_code ignored;
        if (!it->is_regular_file(ignored) || !IsCertificateFile(it->path()))
            continue;
        for (const auto& certificate : keystore::LoadCertificateFile(it->path().string())) {
            if (!keystore::CanReceiveEnvelope(certificate.get()))
                continue;
            for (const std::string& identity :
                 keystore::IdentitiesOfCertificate(certificate.get())) {
                result.identities_.insert(identity);
                result.certificates_.insert(identity);
            }
        }
    }
    return result;
}

RecipientCertificates RecipientCertificates::ReadDataFolder() {
    return Read(keystore::KeyStore::InDataFolder(platform::DataDirectory()));
}

bool RecipientCertificates::Has(const std::string& identity) const {
    // Only the query is normalized here, so a match needs the stored identities to be in the same
    // normalized form.
    return identities_.count(keystore::NormalizeIdentity(identity)) != 0;
}

std::vector<std::string> RecipientCertificates::CertificateIdentities() const {
    return {certificates_.begin(), certificates_.end()};
}

bool TokenHasCertificate(const std::string& token, const store::ConfigStore& config,
                         const RecipientCertificates& certificates) {
    if (const auto group = store::GroupTokenName(token)) {
        const auto addresses = store::GroupAddresses(config, *group);
        // An unknown group or one without contacts fails here, since all_of would give true for an
        // empty range.
        if (!addresses || addresses->empty())
            return false;
        return std::all_of(addresses->begin(), addresses->end(),
                           [&](const std::string& a) { return certificates.Has(a); });
    }
    return certificates.Has(token);
}

std::vector<std::string> AddressesWithoutCertificate(const std::vector<std::string>& tokens,
                                                     const store::ConfigStore& config,
                                                     const RecipientCertificates& certificates) {
    std::vector<std::string> missing;
    // A duplicate address, such as one contact in two chosen groups, is listed once, at its first
    // place.
    auto check = [&](const std::string& address) {
        if (!certificates.Has(address) &&
            std::find(missing.begin(), missing.end(), address) == missing.end())
            missing.push_back(address);
    };
    for (const std::string& token : tokens) {
        if (const auto group = store::GroupTokenName(token)) {
            // An unknown group contributes no addresses here, whereas TokenHasCertificate counts
            // it as lacking a certificate.
            if (const auto addresses = store::GroupAddresses(config, *group)) {
                for (const std::string& address : *addresses)
                    check(address);
            }
            continue;
        }
        check(token);
    }
    return missing;
}

}  // namespace panes
