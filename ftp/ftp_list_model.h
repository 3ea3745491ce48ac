#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ftp/remote_listing.h"

namespace ftp {

// Columns of the remote file list.
enum FtpListColumn : int {
    kColumnName = 0,
    kColumnSize = 1,
    kColumnType = 2,
    kColumnTime = 3,
    kColumnDate = 4,
    kColumnPermissions = 5,
};

struct FtpListRow {
    std::string name;
    std::string size;  // as listed for a directory, "<n> KB" for a file
    std::string type;  // "目录" for a directory, empty for a file
    std::string time;
    std::string date;
    std::string permissions;
    bool isDirectory = false;

    const std::string& Column(int column) const;
};

// "%d KB" with 0 for 0 bytes, 1 for 1..1024 bytes and the truncated kilobytes above.
std::string KilobyteText(std::uint64_t bytes);

// The rows the remote list shows, kept apart from any widget: directories first, then files, each
// group in case-insensitive name order; an optional filter that keeps only encrypted files; and
// the column sort of the list header.
class FtpListModel {
  public:
    void SetShowOnlyEncrypted(bool on) { showOnlyEncrypted_ = on; }
    bool ShowOnlyEncrypted() const { return showOnlyEncrypted_; }

    // Replaces all rows with those of the listing.
    void Populate(const RemoteList& list);
    // A click on a column header: the current column reverses the order, another column sorts
    // ascending by it.
    void SortByColumn(int column);

    const std::vector<FtpListRow>& Rows() const { return rows_; }
    int SortColumn() const { return sortColumn_; }
    bool SortAscending() const { return ascending_; }

  private:
    std::vector<FtpListRow> rows_;
    bool showOnlyEncrypted_ = false;
    int sortColumn_ = -1;
    bool ascending_ = true;
};

}  // namespace ftp
