// An identity is an e-mail address. A certificate names its identities in the subjectAltName
// (rfc822Name) and in the subject's emailAddress attribute; both count, compared without regard
// to ASCII case.
#pragma once
#include <openssl/x509.h>

#include <string>
#include <string_view>
#include <vector>

namespace keystore {

// Trims surrounding white space and lower-cases ASCII letters.
std::string NormalizeIdentity(std::string_view identity);

// True for a plausible e-mail address: one "@" with text on both sides, no white space or
// control characters, at most 259 bytes.
bool IsPlausibleIdentity(std::string_view identity);

// Every e-mail address the certificate names, normalized, without duplicates, SAN first.
std::vector<std::string> IdentitiesOfCertificate(const X509* certificate);

// True when the certificate names `identity`.
bool CertificateNamesIdentity(const X509* certificate, std::string_view identity);

// The first identity of the certificate, "" when it names none.
std::string PrimaryIdentity(const X509* certificate);

// True when the certificate's public key can receive an envelope (RSA or EC).
bool CanReceiveEnvelope(const X509* certificate);

// True when the certificate is valid at this moment.
bool IsCurrentlyValid(const X509* certificate);

}  // namespace keystore
