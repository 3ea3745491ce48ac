#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/crypt_request.h"

namespace engine {

// The two byte forms of a request on the instance socket; all integers little-endian.
//
// The fixed record (frame tag 0), 135,236 bytes: ParentWindow u32 @0, Kind i32 @4, Pack u8 @8,
// OwnIdentity char[260] @9, ItemCount i32 @272, reserved1 u8 @276, Items char[260][256] @277,
// RecipientCount i32 @66840, Recipients char[260][260] @66844, two reserved char[260] slots,
// Target char[260] @134964, Origin i32 @135224, ToBox i32 @135228, reserved4 i32 @135232. Every
// used text ends with a NUL inside its slot; unused slots are zero.
//
// The long record (frame tag 1) carries a request that does not fit the fixed one (an item of
// 256 bytes or more, another text of 260 bytes or more): ParentWindow u32, Kind i32, Pack u8,
// reserved1 u8, Origin i32, ToBox i32, reserved4 i32, then the texts OwnIdentity and Target,
// then the item count u32 and the items, then the recipient count u32 and the recipients. A text
// is its length u32 followed by that many bytes, without NUL.
inline constexpr std::size_t kFixedRecordSize = 135236;
inline constexpr std::size_t kFixedItemSlot = 256;
inline constexpr std::size_t kFixedTextSlot = 260;

inline constexpr std::size_t kLongRecordHeaderSize = 22;
inline constexpr std::size_t kLongRecordTextMax = 4 + kMaxRequestTextBytes;
// The largest long record: the header, two texts, both counts, 260 items and 260 recipients,
// every text of the largest length (2,139,708 bytes with PATH_MAX 4096).
inline constexpr std::size_t kLongRecordMaxSize = kLongRecordHeaderSize + 2 * kLongRecordTextMax +
                                                  4 + kMaxRequestItems * kLongRecordTextMax + 4 +
                                                  kMaxRequestRecipients * kLongRecordTextMax;

// True when every text of the request fits its slot of the fixed record.
bool FitsFixedRecord(const CryptRequest& request);

// The fixed record's byte image; empty when the request does not fit it.
std::vector<std::uint8_t> EncodeRequest(const CryptRequest& request);
// Decodes a fixed record; nullptr unless it is exactly 135,236 bytes, both counts are within
// 0..260 and every used text ends (NUL) inside its slot. Unused slots are not inspected.
std::unique_ptr<CryptRequest> DecodeRequest(std::span<const std::uint8_t> image);

// The long record of any request.
std::vector<std::uint8_t> EncodeLongRequest(const CryptRequest& request);
// Decodes a long record; nullptr unless it holds no more than kLongRecordMaxSize bytes, both
// counts are within 0..260, every text is at most kMaxRequestTextBytes long without a NUL, and
// the fields end exactly at its last byte.
std::unique_ptr<CryptRequest> DecodeLongRequest(std::span<const std::uint8_t> record);

// A request as one frame of the instance socket: the fixed record when the request fits it,
// otherwise the long record.
struct RequestFrame {
    std::uint32_t tag = 0;
    std::vector<std::uint8_t> body;
};
RequestFrame EncodeRequestFrame(const CryptRequest& request);
// True for the tags that carry a request.
bool IsRequestFrame(std::uint32_t tag);
// The request of a frame of either kind; nullptr for any other tag or a malformed body.
std::unique_ptr<CryptRequest> DecodeRequestFrame(std::uint32_t tag,
                                                 std::span<const std::uint8_t> body);

}  // namespace engine
