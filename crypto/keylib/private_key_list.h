// The identities that have a private key on this machine, as the key library reports them. The
// list is built afresh by whoever shows it and thrown away afterwards.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "crypto/keylib/cell_table.h"

namespace keylib {

struct PrivateKeyEntry {
    std::string displayText;  // at most 259 bytes
    std::string identity;     // the same value
    std::int32_t keyState = 0;
    // Where the key lives: its key file, or 令牌“<token label>” for a key on a token.
    std::string location;
};

// The place of a key as the user knows it, from the key column of the table (a key file or a
// pkcs11: URI).
std::string KeyLocationText(const std::string& keyColumn);

// Where the table comes from: GetAllSpecPrivates(256, 0, &table) by default.
using KeyTableSource = std::function<std::int32_t(std::int32_t, std::int32_t, Cell*)>;

class PrivateKeyList {
  public:
    // Clears the list and loads it from the table. Returns the number of rows decoded (not the
    // number of entries kept), or 0 when the table is absent or malformed (the list then stays
    // empty).
    int Fill(const KeyTableSource& source = {});
    void Clear() { entries_.clear(); }

    const std::vector<PrivateKeyEntry>& entries() const { return entries_; }
    auto begin() const { return entries_.cbegin(); }
    auto end() const { return entries_.cend(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

  private:
    std::vector<PrivateKeyEntry> entries_;
};

// Decodes a key table: it must be an array of cells with two dimensions of which the first (the
// column) has exactly 11 elements, and every cell must have its column's type (columns 0, 4-9
// Int32, the others Text). Any deviation gives no rows at all. Returns false then.
struct KeyTableRow {
    std::int32_t usable = 0;
    std::string identity;
    std::string key;  // column 3: the key file or the pkcs11: URI
};
bool DecodeKeyTable(const Cell& table, std::vector<KeyTableRow>& rows);

}  // namespace keylib
