/*
 * Converts a CryptRequest to and from the two byte forms used on the instance socket.
 * EncodeRequestFrame checks FitsFixedRecord and picks one of two forms: the fixed record, a raw
 * memory image of FixedRecord, or else the length-prefixed long record built by LongWriter.
 * DecodeRequestFrame dispatches on the tag to DecodeRequest or DecodeLongRequest. Each rebuilds
 * the request through NewRequest and its setters and returns nullptr at the first bad size, count,
 * terminator or refused text. Both forms carry the same fields, but the long record puts all
 * integers first and the texts after them.
 */
#include "engine/request_record.h"

#include <bit>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/instance_socket.h"

namespace engine {
namespace {

// The image is copied byte for byte with memcpy, so a big-endian host would reverse every integer
// on the wire; such a build is refused instead.
static_assert(std::endian::native == std::endian::little,
              "the fixed record is little-endian and copied as it lies in memory");

// The fixed record as it lies in memory (natural alignment).
struct FixedRecord {
    std::uint32_t ParentWindow = 0;
    std::int32_t Kind = 0;
    std::uint8_t Pack = 0;
    char OwnIdentity[kFixedTextSlot] = {};
    // Three explicit bytes bring OwnIdentity's end (9 + 260 = 269) up to 272, so ItemCount lands
    // on its natural 4-byte alignment without hidden compiler padding.
    std::uint8_t padding1[3] = {};
    std::int32_t ItemCount = 0;
    std::uint8_t reserved1 = 0;
    // 260 slots of 256 bytes each: 277 + 66,560 ends at 66,837.
    char Items[kMaxRequestItems][kFixedItemSlot] = {};
    // Brings 66,837 up to 66,840 so RecipientCount is 4-byte aligned.
    std::uint8_t padding2[3] = {};
    std::int32_t RecipientCount = 0;
    char Recipients[kMaxRequestRecipients][kFixedTextSlot] = {};
    // The two reserved slots fill the gap between the end of Recipients (66,844 + 67,600 =
    // 134,444) and Target at 134,964; they stay zero on encode and are never read.
    char reserved2[kFixedTextSlot] = {};
    char reserved3[kFixedTextSlot] = {};
    char Target[kFixedTextSlot] = {};
    std::int32_t Origin = 0;
    std::int32_t ToBox = 0;
    std::int32_t reserved4 = 0;
};

// These asserts pin every offset given in the header, so a field added or reordered here fails to
// build instead of silently changing the wire form.
static_assert(sizeof(FixedRecord) == kFixedRecordSize);
static_assert(offsetof(FixedRecord, OwnIdentity) == 9);
static_assert(offsetof(FixedRecord, ItemCount) == 272);
static_assert(offsetof(FixedRecord, reserved1) == 276);
static_assert(offsetof(FixedRecord, Items) == 277);
static_assert(offsetof(FixedRecord, RecipientCount) == 66840);
static_assert(offsetof(FixedRecord, Recipients) == 66844);
static_assert(offsetof(FixedRecord, Target) == 134964);
static_assert(offsetof(FixedRecord, Origin) == 135224);
static_assert(offsetof(FixedRecord, ToBox) == 135228);
static_assert(offsetof(FixedRecord, reserved4) == 135232);
// The socket's frame limits must agree with the record sizes defined here.
static_assert(platform::kRequestFrameLength == kFixedRecordSize);
static_assert(platform::kLongRequestFrameMaxLength == kLongRecordMaxSize);

// Copies the text without its NUL; the terminator comes from the slot being zero-initialised and
// from FitsFixedRecord keeping the text shorter than the slot.
void PutSlot(char* slot, const std::string& text) {
    std::memcpy(slot, text.data(), text.size());
}

// The text of a slot when it ends inside the slot.
bool SlotText(const char* slot, std::size_t size, std::string& text) {
    // The search stays within the slot, so a slot holding no NUL is rejected rather than read past
    // its end.
    const void* end = std::memchr(slot, '\0', size);
    if (end == nullptr)
        return false;
    text.assign(slot, static_cast<const char*>(end) - slot);
    return true;
}

// Appends little-endian integers and length-prefixed texts.
class LongWriter {
  public:
    void U8(std::uint8_t value) { bytes_.push_back(value); }
    // Least significant byte first: 0x01020304 is written as 04 03 02 01.
    void U32(std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void Text(const std::string& text) {
        // A text is its length prefix followed by its bytes, with no NUL; the empty text is just
        // four zero bytes.
        U32(static_cast<std::uint32_t>(text.size()));
        bytes_.insert(bytes_.end(), text.begin(), text.end());
    }
    std::vector<std::uint8_t> Take() { return std::move(bytes_); }

  private:
    std::vector<std::uint8_t> bytes_;
};

// Reads the same fields back; every read fails once the record is used up.
class LongReader {
  public:
    explicit LongReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool U8(std::uint8_t& value) {
        // Written as a subtraction so the check cannot overflow; position_ never passes the size.
        if (bytes_.size() - position_ < 1)
            return false;
        value = bytes_[position_++];
        return true;
    }
    bool U32(std::uint32_t& value) {
        if (bytes_.size() - position_ < 4)
            return false;
        value = 0;
        // Reads the four bytes from the last down, so 04 03 02 01 rebuilds 0x01020304, the inverse
        // of LongWriter::U32.
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | bytes_[position_ + i];
        position_ += 4;
        return true;
    }
    bool I32(std::int32_t& value) {
        std::uint32_t raw = 0;
        if (!U32(raw))
            return false;
        value = static_cast<std::int32_t>(raw);
        return true;
    }
    bool Text(std::string& text) {
        std::uint32_t length = 0;
        // The length is bounded before the remaining-size check, so a text longer than
        // kMaxRequestTextBytes is refused even when the record holds enough bytes for it.
        if (!U32(length) || length > kMaxRequestTextBytes || bytes_.size() - position_ < length)
            return false;
        text.assign(reinterpret_cast<const char*>(bytes_.data() + position_), length);
        position_ += length;
        // An embedded NUL fails the read after the bytes are consumed; every caller then drops the
        // whole record.
        return text.find('\0') == std::string::npos;
    }
    bool Count(int& count, int limit) {
        std::uint32_t value = 0;
        // A count above the limit is refused before any item is read, so the loops that follow
        // never run past kMaxRequestItems or kMaxRequestRecipients.
        if (!U32(value) || value > static_cast<std::uint32_t>(limit))
            return false;
        count = static_cast<int>(value);
        return true;
    }
    // Lets DecodeLongRequest reject bytes left over after the last recipient.
    bool AtEnd() const { return position_ == bytes_.size(); }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

}  // namespace

bool FitsFixedRecord(const CryptRequest& request) {
    // Strictly less than the slot, to leave room for the NUL: a 255-byte item fits its 256-byte
    // slot, a 256-byte item does not.
    auto fits = [](const std::string& text, std::size_t slot) { return text.size() < slot; };
    if (!fits(request.OwnIdentityText(), kFixedTextSlot) ||
        !fits(request.TargetText(), kFixedTextSlot)) {
        return false;
    }
    for (const std::string& item : request.Items()) {
        if (!fits(item, kFixedItemSlot))
            return false;
    }
    for (const std::string& recipient : request.Recipients()) {
        if (!fits(recipient, kFixedTextSlot))
            return false;
    }
    return true;
}

std::vector<std::uint8_t> EncodeRequest(const CryptRequest& request) {
    if (!FitsFixedRecord(request))
        return {};
    // The 135,236-byte record is built on the heap; make_unique value-initialises it, so every
    // unused slot and reserved area starts as zero.
    auto record = std::make_unique<FixedRecord>();
    record->ParentWindow = request.ParentWindow;
    record->Kind = request.Kind;
    record->Pack = request.Pack;
    PutSlot(record->OwnIdentity, request.OwnIdentityText());
    record->ItemCount = request.ItemCount();
    record->reserved1 = request.reserved1;
    for (int i = 0; i < request.ItemCount(); ++i)
        PutSlot(record->Items[i], request.Items()[i]);
    record->RecipientCount = request.RecipientCount();
    for (int i = 0; i < request.RecipientCount(); ++i)
        PutSlot(record->Recipients[i], request.Recipients()[i]);
    PutSlot(record->Target, request.TargetText());
    record->Origin = request.Origin;
    record->ToBox = request.ToBox;
    record->reserved4 = request.reserved4;
    // The image is exactly kFixedRecordSize bytes, which the static_asserts tie to
    // sizeof(FixedRecord).
    std::vector<std::uint8_t> image(kFixedRecordSize);
    std::memcpy(image.data(), record.get(), kFixedRecordSize);
    return image;
}

std::unique_ptr<CryptRequest> DecodeRequest(std::span<const std::uint8_t> image) {
    // Any other size, shorter or longer, is refused before anything is copied.
    if (image.size() != kFixedRecordSize)
        return nullptr;
    auto record = std::make_unique<FixedRecord>();
    std::memcpy(static_cast<void*>(record.get()), image.data(), kFixedRecordSize);
    // The counts are checked before the loops index Items and Recipients, so a negative or
    // oversized count never reaches the arrays.
    if (record->ItemCount < 0 || record->ItemCount > kMaxRequestItems ||
        record->RecipientCount < 0 || record->RecipientCount > kMaxRequestRecipients) {
        return nullptr;
    }
    auto request = NewRequest();
    request->ParentWindow = record->ParentWindow;
    request->Kind = record->Kind;
    request->Pack = record->Pack;
    request->reserved1 = record->reserved1;
    request->Origin = record->Origin;
    request->ToBox = record->ToBox;
    request->reserved4 = record->reserved4;
    // One buffer serves every slot; each SlotText call assigns it afresh.
    std::string text;
    // The CryptRequest setters may refuse a text as well; either failure discards the whole
    // request.
    if (!SlotText(record->OwnIdentity, kFixedTextSlot, text) || !request->SetOwnIdentity(text))
        return nullptr;
    if (!SlotText(record->Target, kFixedTextSlot, text) || !request->SetTarget(text))
        return nullptr;
    for (int i = 0; i < record->ItemCount; ++i) {
        if (!SlotText(record->Items[i], kFixedItemSlot, text) || !request->AddItem(text))
            return nullptr;
    }
    for (int i = 0; i < record->RecipientCount; ++i) {
        if (!SlotText(record->Recipients[i], kFixedTextSlot, text) || !request->AddRecipient(text))
            return nullptr;
    }
    return request;
}

std::vector<std::uint8_t> EncodeLongRequest(const CryptRequest& request) {
    // The field order here is the contract that DecodeLongRequest reads back. The header comes
    // first, 4+4+1+1+4+4+4 = 22 bytes (kLongRecordHeaderSize). Then come OwnIdentity and Target,
    // then each count followed by its texts.
    LongWriter writer;
    writer.U32(request.ParentWindow);
    writer.U32(static_cast<std::uint32_t>(request.Kind));
    writer.U8(request.Pack);
    writer.U8(request.reserved1);
    writer.U32(static_cast<std::uint32_t>(request.Origin));
    writer.U32(static_cast<std::uint32_t>(request.ToBox));
    writer.U32(static_cast<std::uint32_t>(request.reserved4));
    writer.Text(request.OwnIdentityText());
    writer.Text(request.TargetText());
    writer.U32(static_cast<std::uint32_t>(request.ItemCount()));
    for (const std::string& item : request.Items())
        writer.Text(item);
    writer.U32(static_cast<std::uint32_t>(request.RecipientCount()));
    for (const std::string& recipient : request.Recipients())
        writer.Text(recipient);
    return writer.Take();
}

std::unique_ptr<CryptRequest> DecodeLongRequest(std::span<const std::uint8_t> record) {
    // The size is capped before parsing, so nothing larger than the largest legal record is read
    // at all.
    if (record.size() > kLongRecordMaxSize)
        return nullptr;
    LongReader reader(record);
    auto request = NewRequest();
    std::string text;
    int count = 0;
    if (!reader.U32(request->ParentWindow) || !reader.I32(request->Kind) ||
        !reader.U8(request->Pack) || !reader.U8(request->reserved1) ||
        !reader.I32(request->Origin) || !reader.I32(request->ToBox) ||
        !reader.I32(request->reserved4)) {
        return nullptr;
    }
    if (!reader.Text(text) || !request->SetOwnIdentity(text))
        return nullptr;
    if (!reader.Text(text) || !request->SetTarget(text))
        return nullptr;
    // The item count is bounded by kMaxRequestItems before the item loop runs.
    if (!reader.Count(count, kMaxRequestItems))
        return nullptr;
    for (int i = 0; i < count; ++i) {
        if (!reader.Text(text) || !request->AddItem(text))
            return nullptr;
    }
    if (!reader.Count(count, kMaxRequestRecipients))
        return nullptr;
    for (int i = 0; i < count; ++i) {
        if (!reader.Text(text) || !request->AddRecipient(text))
            return nullptr;
    }
    // If every field has been read and bytes remain, the record is malformed.
    if (!reader.AtEnd())
        return nullptr;
    return request;
}

RequestFrame EncodeRequestFrame(const CryptRequest& request) {
    // A request that fits always travels as the fixed record, so EncodeRequest's empty result
    // cannot occur here.
    if (FitsFixedRecord(request))
        return {platform::kFrameRequest, EncodeRequest(request)};
    return {platform::kFrameLongRequest, EncodeLongRequest(request)};
}

bool IsRequestFrame(std::uint32_t tag) {
    return tag == platform::kFrameRequest || tag == platform::kFrameLongRequest;
}

std::unique_ptr<CryptRequest> DecodeRequestFrame(std::uint32_t tag,
                                                 std::span<const std::uint8_t> body) {
    // Each tag selects its own decoder; any other tag yields nullptr.
    if (tag == platform::kFrameRequest)
        return DecodeRequest(body);
    if (tag == platform::kFrameLongRequest)
        return DecodeLongRequest(body);
    return nullptr;
}

}  // namespace engine
