// Decodes base64 text (the body of a PEM block or of an S/MIME message) as it is read. White
// space is skipped; the text ends at the padding, at the end of input, at a line starting with
// "-----END" (PEM) or at a line starting with "--" (a MIME boundary).
#pragma once
#include "crypto/kavem/byte_source.h"

namespace kavem {

class Base64Source : public ByteSource {
  public:
    enum class Ending { PemEndLine, MimeBoundary };

    Base64Source(std::unique_ptr<BufferedReader> text, Ending ending);

    std::ptrdiff_t Read(unsigned char* buffer, std::size_t size) override;
    std::uint64_t Consumed() const override { return text_->consumed(); }
    bool InputFailed() const override { return text_->inputFailed(); }

  private:
    bool AtTerminatorLine();
    // Decodes into `buffer` (at least 3 bytes): the count, 0 at the end, -1 on bad text.
    std::ptrdiff_t Decode(unsigned char* buffer, std::size_t size);

    std::unique_ptr<BufferedReader> text_;
    Ending ending_;
    std::uint32_t bits_ = 0;
    int pending_ = 0;  // base64 digits collected for the current quad
    bool atLineStart_ = true;
    bool finished_ = false;
    bool failed_ = false;
    std::vector<unsigned char> decoded_;
    std::size_t decodedBegin_ = 0;
    std::size_t decodedEnd_ = 0;
};

}  // namespace kavem
