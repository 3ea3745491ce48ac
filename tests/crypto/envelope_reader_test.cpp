/*
 * Builds small envelopes by hand from fixed byte pieces, once in DER with definite lengths and
 * once in BER with indefinite lengths and the content split into nested pieces. ReadAll drives
 * kavem's reader through its whole order of calls: open a stream, read the header, pull content
 * pieces until an empty one arrives, then read the trailer. The tests check that both encodings
 * give the same plain text and the same DER header. They also check that every truncation and
 * several hostile structures end in error codes, that a header size limit holds, and that PEM and
 * MIME wrappings are unwrapped. One last test checks reading and writing the common parameters
 * file.
 */
#include "crypto/kavem/envelope_reader.h"

#include <gtest/gtest.h>

#include "crypto/kavem/common_parameters.h"
#include "crypto/kavem/envelope_format.h"
#include "crypto/kavem/kavem_codes.h"
#include "tests/support/temp_dir.h"

namespace {

using kavem::DerHeader;

// Each int is cut to one byte, so values from 0x80 to 0xff become negative chars and still keep
// their bit pattern.
std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int v : values)
        bytes.push_back(static_cast<char>(v));
    return bytes;
}

const std::string kEnvelopedOid =
    Bytes({0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x03});
const std::string kDataOid =
    Bytes({0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x01});
const std::string kAlgorithm = Bytes({0x30, 0x03, 0x06, 0x01, 0x2a});
const std::string kVersion = Bytes({0x02, 0x01, 0x00});
const std::string kRecipients = Bytes({0x31, 0x00});
const std::string kEnd = Bytes({0x00, 0x00});

// DerHeader supplies the identifier and a length that matches the content exactly, so every
// Definite piece can be nested inside another.
std::string Definite(int identifier, const std::string& content) {
    return DerHeader(static_cast<std::uint8_t>(identifier), content.size()) + content;
}
// A 0x80 length byte marks an indefinite length in BER, and kEnd's two zero bytes close it; the
// content's size is never written.
std::string Indefinite(int identifier, const std::string& content) {
    return std::string(1, static_cast<char>(identifier)) + "\x80" + content + kEnd;
}

// An EnvelopedData with the content "abcde" in DER.
std::string DerEnvelope() {
    std::string info = Definite(0x30, kDataOid + kAlgorithm + Definite(0x80, "abcde"));
    std::string envelope = Definite(0x30, kVersion + kRecipients + info);
    return Definite(0x30, kEnvelopedOid + Definite(0xA0, envelope));
}

// The same in BER: indefinite lengths everywhere and the content in nested pieces.
std::string BerEnvelope() {
    // The content "abcde" arrives as a plain piece "abc", then a constructed piece that holds
    // "de", then an empty piece. The reader must join them and must not stop at the empty one.
    std::string pieces =
        Definite(0x04, "abc") + Indefinite(0x24, Definite(0x04, "de")) + Definite(0x04, "");
    std::string info = Indefinite(0x30, kDataOid + kAlgorithm + Indefinite(0xA0, pieces));
    std::string envelope = Indefinite(0x30, kVersion + kRecipients + info);
    return Indefinite(0x30, kEnvelopedOid + Indefinite(0xA0, envelope));
}

// Each code belongs to one reading stage. A stage that was never reached keeps its initial 0.
struct ReadResult {
    std::int32_t header = 0;
    std::int32_t content = 0;
    std::int32_t trailer = 0;
    std::string plain;
    std::string envelopeDer;
};

ReadResult ReadAll(const std::string& bytes, std::size_t buffer = 4096) {
    ReadResult result;
    auto opened = kavem::OpenEnvelopeStream(std::make_unique<kavem::MemorySource>(bytes), buffer);
    // No stream means the opener did not recognise the input. The code is reported as a header
    // failure so callers can check one field.
    if (!opened.stream) {
        result.header = KAVEM_E_NOT_ENVELOPE;
        return result;
    }
    kavem::EnvelopeReader reader(std::move(opened.stream));
    if ((result.header = reader.ReadHeader()) != KAVEM_S_OK)
        return result;
    result.envelopeDer = reader.envelopeDer();
    for (;;) {
        const unsigned char* data = nullptr;
        std::size_t size = 0;
        // An error from NextContent leaves the trailer unread. A size of 0 with success marks the
        // end of the content.
        if ((result.content = reader.NextContent(data, size)) != KAVEM_S_OK)
            return result;
        if (size == 0)
            break;
        result.plain.append(reinterpret_cast<const char*>(data), size);
    }
    result.trailer = reader.ReadTrailer();
    return result;
}

TEST(CryptoEnvelopeReader, ReadsDerAndBerAlike) {
    // The header the reader keeps is always this DER form, with the content field left out, even
    // when the input was BER.
    std::string expectedHeader = Definite(
        0x30,
        kEnvelopedOid + Definite(0xA0, Definite(0x30, kVersion + kRecipients +
                                                          Definite(0x30, kDataOid + kAlgorithm))));
    for (const std::string& bytes : {DerEnvelope(), BerEnvelope()}) {
        ReadResult result = ReadAll(bytes);
        EXPECT_EQ(result.header, KAVEM_S_OK);
        EXPECT_EQ(result.content, KAVEM_S_OK);
        EXPECT_EQ(result.trailer, KAVEM_S_OK);
        EXPECT_EQ(result.plain, "abcde");
        EXPECT_EQ(result.envelopeDer, expectedHeader);
    }
}

TEST(CryptoEnvelopeReader, EveryTruncationIsDamageNeverACrash) {
    for (const std::string& whole : {DerEnvelope(), BerEnvelope()}) {
        // Every proper prefix is tried, from empty up to one byte short, so each field boundary is
        // cut at least once.
        for (std::size_t cut = 0; cut < whole.size(); ++cut) {
            ReadResult result = ReadAll(whole.substr(0, cut));
            bool refused = result.header != KAVEM_S_OK || result.content != KAVEM_S_OK ||
                           result.trailer != KAVEM_S_OK;
            EXPECT_TRUE(refused) << "cut at " << cut;
            // The first stage that failed decides the code that is checked.
            std::int32_t code = result.header != KAVEM_S_OK    ? result.header
                                : result.content != KAVEM_S_OK ? result.content
                                                               : result.trailer;
            // Before the content type is known it is not (yet) an envelope.
            EXPECT_TRUE(code == KAVEM_E_DAMAGED || code == KAVEM_E_NOT_ENVELOPE) << cut;
        }
    }
}

TEST(CryptoEnvelopeReader, RefusesHostileStructures) {
    // Content longer than its container.
    std::string info = Definite(0x30, kDataOid + kAlgorithm + DerHeader(0x80, 1000) + "abc");
    std::string overlong = Definite(
        0x30, kEnvelopedOid + Definite(0xA0, Definite(0x30, kVersion + kRecipients + info)));
    EXPECT_EQ(ReadAll(overlong).header, KAVEM_E_DAMAGED);

    // Content pieces nested deeper than any encoder does.
    std::string nested = Definite(0x04, "x");
    // Forty nested constructed pieces: the header is still fine and only content reading fails.
    for (int i = 0; i < 40; ++i)
        nested = Indefinite(0x24, nested);
    std::string deep = Indefinite(
        0x30,
        kEnvelopedOid +
            Indefinite(0xA0, Indefinite(0x30, kVersion + kRecipients +
                                                  Indefinite(0x30, kDataOid + kAlgorithm +
                                                                       Indefinite(0xA0, nested)))));
    ReadResult result = ReadAll(deep);
    EXPECT_EQ(result.header, KAVEM_S_OK);
    EXPECT_EQ(result.content, KAVEM_E_DAMAGED);

    // Recipient information nested without end.
    std::string bomb;
    // 200 indefinite-length openings, none of them ever closed, where the recipient information
    // belongs.
    for (int i = 0; i < 200; ++i)
        bomb += "\x31\x80";
    std::string recipientBomb =
        Indefinite(0x30, kEnvelopedOid + Indefinite(0xA0, Indefinite(0x30, kVersion + bomb)));
    EXPECT_EQ(ReadAll(recipientBomb).header, KAVEM_E_DAMAGED);

    // A length of 2^64 - 1.
    std::string huge = Definite(0x30, kEnvelopedOid) +
                       Bytes({0xA0, 0x88, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff});
    EXPECT_EQ(ReadAll(huge).header, KAVEM_E_DAMAGED);
}

TEST(CryptoEnvelopeReader, KeepsTheHeaderWithinItsLimit) {
    // 1000 elements of at least 100 bytes each make a recipient set over 100,000 bytes, beyond the
    // 50000 passed to the reader.
    std::string many;
    for (int i = 0; i < 1000; ++i)
        many += Definite(0x30, std::string(100, 'r'));
    std::string info = Definite(0x30, kDataOid + kAlgorithm + Definite(0x80, "abcde"));
    std::string envelope = Definite(0x30, kVersion + Definite(0x31, many) + info);
    std::string bytes = Definite(0x30, kEnvelopedOid + Definite(0xA0, envelope));
    auto opened = kavem::OpenEnvelopeStream(std::make_unique<kavem::MemorySource>(bytes), 4096);
    // The second constructor argument is the header limit; the default used by ReadAll is not
    // exercised here.
    kavem::EnvelopeReader reader(std::move(opened.stream), 50000);
    EXPECT_EQ(reader.ReadHeader(), KAVEM_E_TOO_LARGE);
}

// Standard base64 with the "+/" alphabet and "=" padding, ending in CRLF, which gives the tests a
// real multi-line body.
std::string Base64(const std::string& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    std::size_t i = 0;
    // Whole groups of three bytes, each group becoming four digits. After every 16th group, that
    // is 64 characters, a CRLF breaks the line.
    for (; i + 2 < bytes.size(); i += 3) {
        std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                          (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                          static_cast<unsigned char>(bytes[i + 2]);
        for (int k = 3; k >= 0; --k)
            text.push_back(digits[(v >> (6 * k)) & 63]);
        if ((i / 3) % 16 == 15)
            text += "\r\n";
    }
    // One leftover byte gives two digits and "=="; two leftover bytes give three digits and one
    // "=". For example, "ab" skips the loop and takes the second branch.
    if (i + 1 == bytes.size()) {
        std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        text += std::string{digits[v >> 18], digits[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                          (static_cast<unsigned char>(bytes[i + 1]) << 8);
        text += std::string{digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], '='};
    }
    return text + "\r\n";
}

TEST(CryptoEnvelopeReader, ReadsPemAndSmimeForms) {
    for (const std::string& envelope : {DerEnvelope(), BerEnvelope()}) {
        std::string pem = "-----BEGIN CMS-----\r\n" + Base64(envelope) + "-----END CMS-----\r\n";
        // This form uses bare LF line ends and a leading blank line, so the reader must accept
        // both kinds of line end.
        std::string pkcs7 =
            "\n-----BEGIN PKCS7-----\n" + Base64(envelope) + "-----END PKCS7-----\n";
        std::string smime =
            "MIME-Version: 1.0\r\nContent-Disposition: attachment; filename=\"smime.p7m\"\r\n"
            "Content-Type: application/pkcs7-mime; smime-type=enveloped-data;\r\n"
            "\tname=\"smime.p7m\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
            Base64(envelope) + "\r\n";
        // A MIME header with a binary transfer encoding: the raw envelope follows the blank line
        // with no base64.
        std::string binaryMime =
            "Content-Type: application/x-pkcs7-mime\nContent-Transfer-Encoding: binary\n\n" +
            envelope;
        for (const std::string& form : {pem, pkcs7, smime, binaryMime}) {
            // A 64-byte buffer makes the text cross many refills. The results must match those
            // with a 4096-byte buffer.
            for (std::size_t buffer : {64, 4096}) {
                ReadResult result = ReadAll(form, buffer);
                EXPECT_EQ(result.header, KAVEM_S_OK) << form;
                EXPECT_EQ(result.trailer, KAVEM_S_OK) << form;
                EXPECT_EQ(result.plain, "abcde");
            }
        }
    }
    // Text that is not base64 inside the envelope's PEM block is damage.
    std::string body = Base64(DerEnvelope());
    // A digit near the end of the last line is replaced by a character outside the alphabet. The
    // header decodes before the damage, so only content reading fails.
    body[body.size() - 6] = '*';
    ReadResult bad = ReadAll("-----BEGIN CMS-----\n" + body + "-----END CMS-----\n");
    EXPECT_EQ(bad.header, KAVEM_S_OK);
    EXPECT_EQ(bad.content, KAVEM_E_DAMAGED);
}

TEST(CryptoCommonParameters, DefaultsBesideTheFileAndValuesFromIt) {
    testsupport::TempDir dir;
    // With no file, the folders default to "certs/" and "keys/" beside the file's own folder, and
    // the cipher defaults to AES-256-CBC.
    auto missing = kavem::ReadCommonParameters((dir / "common.se").string());
    EXPECT_FALSE(missing.fileFound);
    EXPECT_EQ(std::string(missing.parameters.certificateFolder), (dir / "certs/").string());
    EXPECT_EQ(std::string(missing.parameters.keyFolder), (dir / "keys/").string());
    EXPECT_EQ(missing.parameters.contentCipher, KAVEM_CIPHER_AES256_CBC);

    // CRLF line ends, a "#" comment line and spaces around "=" are all part of the input the
    // reader must handle.
    testsupport::WriteFile(dir / "common.se",
                           "# comment\r\nContentCipher = aes-256-gcm\r\nKeyFolder=/k\r\n"
                           "CertificateFolder=relative/ignored\r\n");
    auto read = kavem::ReadCommonParameters((dir / "common.se").string());
    EXPECT_TRUE(read.fileFound);
    EXPECT_FALSE(read.valid);  // the relative folder was not taken
    EXPECT_EQ(read.parameters.contentCipher, KAVEM_CIPHER_AES256_GCM);
    // A folder read from the file gains a trailing slash: "/k" becomes "/k/".
    EXPECT_EQ(std::string(read.parameters.keyFolder), "/k/");
    EXPECT_EQ(std::string(read.parameters.certificateFolder), (dir / "certs/").string());

    // Writing the parameters and reading them again must keep the values. It also gives a valid
    // file, because the rejected relative folder was never stored.
    testsupport::WriteFile(dir / "again.se", kavem::FormatCommonParameters(read.parameters));
    auto again = kavem::ReadCommonParameters((dir / "again.se").string());
    EXPECT_TRUE(again.valid);
    EXPECT_EQ(std::string(again.parameters.keyFolder), "/k/");
    EXPECT_EQ(again.parameters.contentCipher, KAVEM_CIPHER_AES256_GCM);
}

}  // namespace
