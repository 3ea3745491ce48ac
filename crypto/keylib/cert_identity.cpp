/*
 * Finds the e-mail identities a certificate names and checks identities, public keys and validity
 * times. IdentitiesOfCertificate gathers addresses from the subjectAltName first and then from the
 * subject, normalizing each one and dropping empties and repeats. CertificateNamesIdentity and
 * PrimaryIdentity work from that list, so a match ignores surrounding white space and ASCII case.
 */
#include "crypto/keylib/cert_identity.h"

#include <openssl/x509v3.h>

#include <algorithm>

namespace keystore {
namespace {

void AddUnique(std::vector<std::string>& list, std::string value) {
    // Empty values never enter the list, and the first occurrence fixes the order.
    if (!value.empty() && std::find(list.begin(), list.end(), value) == list.end())
        list.push_back(std::move(value));
}

std::string Ia5Text(const ASN1_STRING* text) {
    if (text == nullptr)
        return {};
    // The length comes from the ASN.1 string itself, so the copy does not stop at an embedded zero
    // byte.
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                       static_cast<size_t>(ASN1_STRING_length(text)));
}

}  // namespace

std::string NormalizeIdentity(std::string_view identity) {
    size_t begin = 0;
    size_t end = identity.size();
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (begin < end && isSpace(identity[begin]))
        ++begin;
    while (end > begin && isSpace(identity[end - 1]))
        --end;
    std::string result(identity.substr(begin, end - begin));
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

bool IsPlausibleIdentity(std::string_view identity) {
    if (identity.empty() || identity.size() > 259)
        return false;
    size_t at = identity.find('@');
    // This rejects "@host" (at == 0) and "user@" (nothing after the "@").
    if (at == std::string_view::npos || at == 0 || at + 1 >= identity.size())
        return false;
    if (identity.find('@', at + 1) != std::string_view::npos)
        return false;
    for (unsigned char c : identity) {
        // Bytes of 0x80 and above pass, so non-ASCII addresses are accepted.
        if (c <= 0x20 || c == 0x7F || c == '/' || c == '\\')
            return false;
    }
    return true;
}

std::vector<std::string> IdentitiesOfCertificate(const X509* certificate) {
    std::vector<std::string> identities;
    if (certificate == nullptr)
        return identities;
    // The decoded name list is a copy owned here and freed after the loop. It is null when the
    // certificate has no such extension.
    auto* names = static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    if (names != nullptr) {
        for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
            const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
            if (name->type == GEN_EMAIL)
                AddUnique(identities, NormalizeIdentity(Ia5Text(name->d.rfc822Name)));
        }
        GENERAL_NAMES_free(names);
    }
    const X509_NAME* subject = X509_get_subject_name(certificate);
    int index = -1;
    // The search starts after `index`, beginning at -1, and the loop ends as soon as the call
    // returns a negative value.
    while ((index = X509_NAME_get_index_by_NID(subject, NID_pkcs9_emailAddress, index)) >= 0) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(subject, index);
        AddUnique(identities, NormalizeIdentity(Ia5Text(X509_NAME_ENTRY_get_data(entry))));
    }
    return identities;
}

bool CertificateNamesIdentity(const X509* certificate, std::string_view identity) {
    std::string wanted = NormalizeIdentity(identity);
    if (wanted.empty())
        return false;
    auto identities = IdentitiesOfCertificate(certificate);
    return std::find(identities.begin(), identities.end(), wanted) != identities.end();
}

std::string PrimaryIdentity(const X509* certificate) {
    auto identities = IdentitiesOfCertificate(certificate);
    return identities.empty() ? std::string() : identities.front();
}

bool CanReceiveEnvelope(const X509* certificate) {
    // The key is the certificate's own and is not freed here.
    EVP_PKEY* key = X509_get0_pubkey(certificate);
    if (key == nullptr)
        return false;
    return EVP_PKEY_is_a(key, "RSA") || EVP_PKEY_is_a(key, "EC");
}

bool IsCurrentlyValid(const X509* certificate) {
    // A comparison error returns 0, which fails both tests, so an unreadable validity time counts
    // as not valid.
    return X509_cmp_current_time(X509_get0_notBefore(certificate)) < 0 &&
           X509_cmp_current_time(X509_get0_notAfter(certificate)) > 0;
}

}  // namespace keystore
