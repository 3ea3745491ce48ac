/*
 * Turns import files into contacts for a BookSession and writes a group's contacts out to a file.
 * Imports read the whole file and hand the bytes to the CSV or vCard reader. Each failure is
 * mapped to the message the window shows, and what was read is added through AddContacts, whose
 * counts come back in the outcome. Exports fetch the group's contacts from the session, render
 * them through a function pointer, and replace the target file through ReplaceFileAtomically.
 */
#include "addressbook/book_transfer.h"

#include <fstream>
#include <optional>

#include "addressbook/book_texts.h"
#include "addressbook/csv_file.h"
#include "addressbook/vcard_reader.h"
#include "store/atomic_file.h"

namespace addressbook {
namespace {

// Larger files are no address books; refusing them keeps memory bounded.
constexpr std::streamoff kLargestImportFile = 64LL * 1024 * 1024;

std::optional<std::string> ReadWholeFile(const std::string& path) {
    // Opening at the end makes tellg report the size, and seekg later rewinds for the read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return std::nullopt;
    const std::streamoff size = in.tellg();
    // A negative size means tellg failed, and files over 64 MiB are refused before any allocation.
    if (size < 0 || size > kLargestImportFile)
        return std::nullopt;
    std::string bytes(static_cast<size_t>(size), '\0');
    in.seekg(0);
    // A short or failed read returns nullopt, which the callers report as a bad format, the same
    // as for a file that would not open.
    if (!in.read(bytes.data(), size))
        return std::nullopt;
    return bytes;
}

TransferOutcome Refused(const char* text) {
    return {false, text, {}};
}

TransferOutcome Added(BookSession& session, const std::string& group,
                      const std::vector<store::Contact>& contacts) {
    // This reports success even when every contact was skipped; the counts tell how many were
    // actually added.
    return {true, kImportDoneText, session.AddContacts(group, contacts)};
}

TransferOutcome Export(const BookSession& session, const std::string& path,
                       const std::string& group,
                       std::string (*render)(const std::vector<store::Contact>&, VCardVersion),
                       VCardVersion version) {
    const std::vector<store::Contact> contacts = session.GroupContacts(group);
    // A group with no contacts, including a missing group, or an empty path is refused before
    // anything is rendered or written.
    if (contacts.empty() || path.empty())
        return Refused(kExportFailedText);
    if (!store::ReplaceFileAtomically(path, render(contacts, version)))
        return Refused(kExportFailedText);
    return {true, kExportDoneText, {}};
}

}  // namespace

TransferOutcome ImportCsvFile(BookSession& session, const std::string& path,
                              const std::string& group) {
    if (path.empty())
        return Refused(kNoImportFileText);
    const auto bytes = ReadWholeFile(path);
    // A file that is unreadable or larger than the limit gets the bad-format text.
    if (!bytes)
        return Refused(kBadFileFormatText);
    const CsvReadResult read = ReadCsvContacts(*bytes);
    switch (read.status) {
        case CsvReadStatus::BadFormat:
            return Refused(kBadFileFormatText);
        case CsvReadStatus::NoData:
            return Refused(kEmptyFileText);
        case CsvReadStatus::Ok:
            break;
    }
    return Added(session, group, read.contacts);
}

TransferOutcome ImportVCardFile(BookSession& session, const std::string& path,
                                const std::string& group) {
    if (path.empty())
        return Refused(kNoImportFileText);
    const auto bytes = ReadWholeFile(path);
    if (!bytes)
        return Refused(kBadFileFormatText);
    const std::vector<store::Contact> contacts = ReadVCardContacts(*bytes);
    if (contacts.empty())
        return Refused(kEmptyFileText);
    return Added(session, group, contacts);
}

TransferOutcome ExportCsvFile(const BookSession& session, const std::string& path,
                              const std::string& group) {
    return Export(
        session, path, group,
        [](const std::vector<store::Contact>& contacts, VCardVersion) {
            // The captureless lambda converts to the function pointer that Export takes. It
            // ignores the version, and V30 is passed only to fill that parameter.
            return CsvExportText(contacts);
        },
        VCardVersion::V30);
}

TransferOutcome ExportVCardFile(const BookSession& session, const std::string& path,
                                const std::string& group, VCardVersion version) {
    return Export(session, path, group, &WriteVCards, version);
}

}  // namespace addressbook
