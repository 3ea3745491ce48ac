/*
 * Decodes base64 text as it is read: Read serves bytes from a 48 KiB buffer and refills it through
 * Decode, which walks the buffered reader's bytes, collects six-bit digits in bits_ and emits
 * three bytes for each full quad. Decoding stops at padding, at the end of input or at a line
 * opening with the terminator for the chosen Ending; a short last quad of two or three digits
 * still yields one or two bytes. Once failed_ or finished_ is set it stays set, so later reads
 * return -1 or 0 after the buffer is drained.
 */
#include "crypto/kavem/base64_source.h"

#include <algorithm>
#include <cstring>

namespace kavem {
namespace {

int DigitValue(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

bool IsSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

Base64Source::Base64Source(std::unique_ptr<BufferedReader> text, Ending ending)
    : text_(std::move(text)), ending_(ending), decoded_(48 * 1024) {}

// When fewer bytes than the marker remain, the line is not a terminator, and Decode then treats
// the "-" as bad text.
bool Base64Source::AtTerminatorLine() {
    const char* marker = ending_ == Ending::PemEndLine ? "-----END" : "--";
    std::size_t length = std::strlen(marker);
    if (text_->Ensure(length) < length)
        return false;
    return std::memcmp(text_->data(), marker, length) == 0;
}

std::ptrdiff_t Base64Source::Read(unsigned char* buffer, std::size_t size) {
    // Decode runs only once the buffer is drained; when it fails after producing bytes it returns
    // them and sets failed_, so -1 comes on the next call after they are served.
    while (decodedBegin_ == decodedEnd_) {
        if (failed_)
            return -1;
        if (finished_)
            return 0;
        std::ptrdiff_t n = Decode(decoded_.data(), decoded_.size());
        if (n < 0)
            return -1;
        decodedBegin_ = 0;
        decodedEnd_ = static_cast<std::size_t>(n);
    }
    std::size_t count = std::min(size, decodedEnd_ - decodedBegin_);
    std::memcpy(buffer, decoded_.data() + decodedBegin_, count);
    decodedBegin_ += count;
    return static_cast<std::ptrdiff_t>(count);
}

std::ptrdiff_t Base64Source::Decode(unsigned char* buffer, std::size_t size) {
    std::size_t produced = 0;
    // Room for three bytes is kept on each step, so a completed quad never writes past `buffer`.
    while (produced + 3 <= size && !finished_) {
        if (text_->Ensure(1) == 0) {
            if (text_->inputFailed()) {
                failed_ = true;
                return produced > 0 ? static_cast<std::ptrdiff_t>(produced) : -1;
            }
            // End of input: a quad of 2 or 3 digits without padding still carries bytes.
            if (pending_ == 1) {
                failed_ = true;
                return produced > 0 ? static_cast<std::ptrdiff_t>(produced) : -1;
            }
            if (pending_ >= 2) {
                // Two digits hold 12 bits, and bits_ >> 4 is the byte; three digits hold 18 bits,
                // bits_ >> 10 is the first byte and bits_ >> 2, cut to its low eight bits, the
                // second. The leftover low bits are dropped.
                buffer[produced++] = static_cast<unsigned char>(bits_ >> (pending_ == 2 ? 4 : 10));
                if (pending_ == 3)
                    buffer[produced++] = static_cast<unsigned char>(bits_ >> 2);
            }
            pending_ = 0;
            finished_ = true;
            break;
        }
        const unsigned char* data = text_->data();
        std::size_t available = text_->available();
        std::size_t used = 0;
        bool stop = false;
        while (used < available && produced + 3 <= size) {
            unsigned char c = data[used];
            if (c == '\n') {
                atLineStart_ = true;
                ++used;
                continue;
            }
            if (IsSpace(c)) {
                ++used;
                continue;
            }
            // A "-" counts only at a line start; elsewhere it reaches DigitValue and fails. The
            // skipped bytes are consumed first so AtTerminatorLine sees the marker at the reader's
            // front; the terminator line itself stays unconsumed.
            if (c == '-' && atLineStart_) {
                text_->Consume(used);
                used = 0;
                if (!AtTerminatorLine()) {
                    failed_ = true;
                    return produced > 0 ? static_cast<std::ptrdiff_t>(produced) : -1;
                }
                if (pending_ != 0) {
                    // Digits without padding before the end line.
                    if (pending_ == 1) {
                        failed_ = true;
                        return produced > 0 ? static_cast<std::ptrdiff_t>(produced) : -1;
                    }
                    buffer[produced++] =
                        static_cast<unsigned char>(bits_ >> (pending_ == 2 ? 4 : 10));
                    if (pending_ == 3)
                        buffer[produced++] = static_cast<unsigned char>(bits_ >> 2);
                    pending_ = 0;
                }
                finished_ = true;
                stop = true;
                break;
            }
            atLineStart_ = false;
            if (c == '=') {
                // Padding ends the data: "xx==" carries one byte, "xxx=" two.
                if (pending_ < 2) {
                    failed_ = true;
                    return produced > 0 ? static_cast<std::ptrdiff_t>(produced) : -1;
                }
                buffer[produced++] = static_cast<unsigned char>(bits_ >> (pending_ == 2 ? 4 : 10));
                if (pending_ == 3)
                    buffer[produced++] = static_cast<unsigned char>(bits_ >> 2);
                pending_ = 0;
                finished_ = true;
                ++used;
                stop = true;
                break;
            }
            int value = DigitValue(c);
            if (value < 0) {
                failed_ = true;
                return produced > 0 ? static_cast<std::ptrdiff_t>(produced) : -1;
            }
            // After the fourth digit bits_ holds 24 bits; the shifts by 16 and 8 and the casts
            // take its three bytes from high to low, and the reset starts the next quad clean.
            bits_ = (bits_ << 6) | static_cast<std::uint32_t>(value);
            ++used;
            if (++pending_ == 4) {
                buffer[produced++] = static_cast<unsigned char>(bits_ >> 16);
                buffer[produced++] = static_cast<unsigned char>(bits_ >> 8);
                buffer[produced++] = static_cast<unsigned char>(bits_);
                bits_ = 0;
                pending_ = 0;
            }
        }
        // Only the processed bytes are consumed; what the inner loop left because the buffer was
        // full stays in the reader for the next call.
        text_->Consume(used);
        if (stop)
            break;
    }
    return static_cast<std::ptrdiff_t>(produced);
}

}  // namespace kavem
