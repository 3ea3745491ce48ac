/*
 * Turns a remote listing into display rows and reorders them on header clicks. Populate splits
 * entries into directories and files and orders each group by case-insensitive name. When the
 * encrypted filter is on it drops files that fail platform::EndsWithP7m, then copies each entry
 * into a row through MakeRow. SortByColumn reorders those rows while keeping folders first, and
 * only the name, type and size columns carry an order.
 */
#include "ftp/ftp_list_model.h"

#include <algorithm>
#include <cctype>

#include "platform/paths.h"

namespace ftp {
namespace {

// Three-way compare ignoring ASCII case: "Ab" against "abc" matches for two characters, then the
// shorter string sorts first and the result is -1.
int CompareNoCase(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // The cast to unsigned char keeps std::tolower defined for bytes above 127.
        int ca = std::tolower(static_cast<unsigned char>(a[i]));
        int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

// The number at the start of a size column ("12 KB" gives 12).
std::uint64_t LeadingNumber(std::string_view text) {
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        // Saturates at UINT64_MAX rather than wrapping once another digit could overflow; text
        // with no leading digit gives 0.
        if (value > UINT64_MAX / 10 - 9)
            return UINT64_MAX;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

// Name and type compare as case-insensitive text, size by its leading number ("9 KB" before "12
// KB"). Every other column returns 0, so the stable sort leaves those rows in their current order.
int CompareRows(const FtpListRow& a, const FtpListRow& b, int column) {
    switch (column) {
        case kColumnName:
        case kColumnType:
            return CompareNoCase(a.Column(column), b.Column(column));
        case kColumnSize: {
            std::uint64_t x = LeadingNumber(a.size);
            std::uint64_t y = LeadingNumber(b.size);
            return x == y ? 0 : (x < y ? -1 : 1);
        }
        default:
            return 0;
    }
}

FtpListRow MakeRow(const RemoteEntry& entry) {
    FtpListRow row;
    row.name = entry.name;
    row.isDirectory = entry.isDirectory;
    row.time = entry.timeText;
    row.date = entry.dateText;
    row.permissions = entry.permissions;
    if (entry.isDirectory) {
        row.size = entry.sizeText;
        row.type = "目录";
    } else {
        // Directories keep the listed size text as it is; a file's text is reparsed to bytes and
        // shown as whole kilobytes.
        row.size = KilobyteText(SizeTextBytes(entry.sizeText));
    }
    return row;
}

}  // namespace

const std::string& FtpListRow::Column(int column) const {
    // Static so an unknown column can return a reference that outlives the call.
    static const std::string kEmpty;
    switch (column) {
        case kColumnName:
            return name;
        case kColumnSize:
            return size;
        case kColumnType:
            return type;
        case kColumnTime:
            return time;
        case kColumnDate:
            return date;
        case kColumnPermissions:
            return permissions;
        default:
            return kEmpty;
    }
}

std::string KilobyteText(std::uint64_t bytes) {
    // 0 bytes gives "0 KB", 1 to 1024 gives "1 KB", and 1500 gives 1500/1024 = 1, so "1 KB"; 2048
    // gives "2 KB".
    std::uint64_t kb = bytes == 0 ? 0 : (bytes <= 1024 ? 1 : bytes / 1024);
    return std::to_string(kb) + " KB";
}

void FtpListModel::Populate(const RemoteList& list) {
    // These pointers refer into list.Entries() and are used only during this call; MakeRow copies
    // every field it needs.
    std::vector<const RemoteEntry*> directories;
    std::vector<const RemoteEntry*> files;
    for (const RemoteEntry& entry : list.Entries()) {
        (entry.isDirectory ? directories : files).push_back(&entry);
    }
    auto byName = [](const RemoteEntry* a, const RemoteEntry* b) {
        return CompareNoCase(a->name, b->name) < 0;
    };
    // The stable sort keeps the listing's order among names that differ only in case.
    std::stable_sort(directories.begin(), directories.end(), byName);
    std::stable_sort(files.begin(), files.end(), byName);
    rows_.clear();
    for (const RemoteEntry* entry : directories)
        rows_.push_back(MakeRow(*entry));
    for (const RemoteEntry* entry : files) {
        // The filter applies to files only; directories are always kept so the user can still
        // navigate.
        if (showOnlyEncrypted_ && !platform::EndsWithP7m(entry->name))
            continue;
        rows_.push_back(MakeRow(*entry));
    }
}

void FtpListModel::SortByColumn(int column) {
    // Clicking column 1 twice sorts it ascending, then descending; clicking column 0 next goes
    // back to ascending.
    if (column == sortColumn_) {
        ascending_ = !ascending_;
    } else {
        sortColumn_ = column;
        ascending_ = true;
    }
    const bool ascending = ascending_;
    std::stable_sort(rows_.begin(), rows_.end(), [&](const FtpListRow& a, const FtpListRow& b) {
        // Folders stay before files in either direction, as in the local lists.
        if (a.isDirectory != b.isDirectory)
            return a.isDirectory;
        int result = CompareRows(a, b, column);
        return ascending ? result < 0 : result > 0;
    });
}

}  // namespace ftp
