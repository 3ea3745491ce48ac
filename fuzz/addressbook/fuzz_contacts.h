// Contacts made from fuzzer input: valid UTF-8 texts separated by the byte 0x1F.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "addressbook/import_text.h"
#include "store/config_store.h"

namespace fuzzsupport {

inline void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

inline std::vector<std::string> Pieces(std::string_view input) {
    const std::string text = addressbook::RepairUtf8(input);
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\x1f', start);
        if (end == std::string::npos)
            end = text.size();
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

}  // namespace fuzzsupport
