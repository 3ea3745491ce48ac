#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace zip {

// The UTF-8 text of a stored entry name. Order of evidence:
//  1. flag bit 11 set: the bytes are UTF-8;
//  2. an Info-ZIP Unicode Path extra block (0x7075) whose CRC matches the stored name;
//  3. plain ASCII is the same in every encoding;
//  4. made on Unix or macOS and valid UTF-8: Unix tools (Info-ZIP zip, for one) store the
//     locale's bytes, UTF-8 on every current system, without setting bit 11;
//  5. valid GBK: archives from Chinese Windows desktops store names in that OEM code page;
//  6. otherwise CP437, which maps every byte.
// Separators are left as stored; see SafeEntryComponents for how they are interpreted.
std::string DecodeEntryName(std::string_view raw, std::uint16_t flags, std::uint8_t hostSystem,
                            std::string_view extraField);

}  // namespace zip
