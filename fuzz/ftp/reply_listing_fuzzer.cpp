// Feeds server bytes to the reply reader (through a real socket) and to the listing parser, the
// listing model and the token reader. The first byte picks the target.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ftp/ftp_lib.h"
#include "ftp/ftp_list_model.h"
#include "ftp/ftp_messages.h"
#include "ftp/ftp_types.h"
#include "ftp/remote_listing.h"
#include "ftp/reply_parser.h"

namespace {

// Writes the bytes into one end of a socket pair and lets CFtpLib read replies from the other end,
// so the reply reader runs on real socket reads that finish at end of file.
void FuzzReplyReader(std::string_view bytes) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return;
    // Large buffers let the non-blocking sends queue the whole input before reading starts,
    // because writer and reader share one thread; if a send fails, only what was queued is read.
    int size = 1 << 20;
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = send(fds[1], bytes.data() + written, bytes.size() - written, MSG_DONTWAIT);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    // Shutting down the write side lets the reader see end of file after the last byte rather than
    // waiting for its timeout.
    shutdown(fds[1], SHUT_WR);
    {
        ftp::CFtpLib lib;
        ftp::FtpTimeouts timeouts;
        timeouts.reply = 10;
        lib.SetTimeouts(timeouts);
        lib.SetControlSocket(fds[0]);
        // The second argument alternates between calls so both of its modes are run on the same
        // input.
        for (int i = 0; i < 100000; ++i) {
            int code = lib.ReadReply(fds[0], i % 2 == 0);
            if (code == ftp::kNoReply)
                break;
            // Any returned code outside 100 to 599 traps.
            if (code < 100 || code > 599)
                __builtin_trap();
        }
    }  // the library closes its control socket
    // Only fds[1] is closed here; closing fds[0] again could close an unrelated descriptor.
    close(fds[1]);
}

void FuzzLineParser(std::string_view bytes) {
    ftp::ReplyParser parser;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t lf = bytes.find('\n', start);
        // Each line is passed with its LF, and the last one may have none, since AddLine accepts
        // both forms.
        std::size_t end = lf == std::string_view::npos ? bytes.size() : lf + 1;
        if (parser.AddLine(bytes.substr(start, end - start)) == ftp::ReplyParser::Step::Done) {
            if (parser.code() < 100 || parser.code() > 599)
                __builtin_trap();
            parser.Reset();
        }
        start = end;
    }
}

void FuzzListing(std::string_view bytes) {
    std::size_t pos = 0;
    std::string token;
    for (;;) {
        std::size_t before = pos;
        int result = ftp::NextToken(bytes, pos, token);
        if (result == ftp::kEndOfText)
            break;
        // Together with the check below, every call that does not return kEndOfText must move pos
        // forward, which proves the loop ends.
        if (pos <= before && result != ftp::kMoreOnLine)
            __builtin_trap();
        if (token.size() > ftp::kTokenMax)
            __builtin_trap();
        if (result == ftp::kMoreOnLine && pos <= before)
            __builtin_trap();
    }
    for (int style : {ftp::kServerUnix, ftp::kServerWindowsNt}) {
        ftp::RemoteList list = ftp::ParseListingText(bytes, style);
        // The terminator must stay empty whatever the lines contain.
        if (!list.Terminator().empty())
            __builtin_trap();
        for (const auto& entry : list.Entries()) {
            if (entry.name.size() > ftp::kEntryNameMax ||
                entry.sizeText.size() > ftp::kEntryShortFieldMax ||
                entry.dateText.size() > ftp::kEntryShortFieldMax ||
                entry.timeText.size() > ftp::kEntryShortFieldMax ||
                entry.permissions.size() > ftp::kEntryShortFieldMax) {
                __builtin_trap();
            }
            // Only UNIX parsing drops "."; Windows layout keeps any name.
            if (style == ftp::kServerUnix && entry.name == ".")
                __builtin_trap();
        }
        ftp::FtpListModel model;
        // The parity of the input length picks the filter, so both settings get run.
        model.SetShowOnlyEncrypted(bytes.size() % 2 == 0);
        model.Populate(list);
        for (int column = 0; column < 6; ++column)
            model.SortByColumn(column);
        // Filtering may drop rows, but the model must never show more rows than there are entries.
        if (model.Rows().size() > list.size())
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    // The first byte only picks the target; the remaining bytes are the input.
    switch (data[0] % 3) {
        case 0:
            // The input is capped at 256 KiB so it fits the socket buffers requested in
            // FuzzReplyReader.
            FuzzReplyReader(bytes.substr(0, 256 * 1024));
            break;
        case 1:
            FuzzLineParser(bytes);
            break;
        default:
            FuzzListing(bytes);
            break;
    }
    return 0;
}
