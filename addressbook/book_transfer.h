// Import into and export from the address-book window: files in, the selected group out, each
// ending with the message the window shows.
#pragma once
#include <string>

#include "addressbook/book_session.h"
#include "addressbook/vcard_writer.h"

namespace addressbook {

struct TransferOutcome {
    bool ok = false;
    std::string message;  // shown in a message box when not empty
    ImportCounts counts;
};

// "开始导入" of the import dialog: "请选择要导入的文件" without a path, "文件格式不对！" for a file
// that cannot be read, is 3 bytes or less or lacks the name or address column, "文件数据为空！"
// below two rows, else the rows are added to `group` and "导入完成".
TransferOutcome ImportCsvFile(BookSession& session, const std::string& path,
                              const std::string& group);

// "从vCard文件导入": the same messages; a file without any card with an address is empty.
TransferOutcome ImportVCardFile(BookSession& session, const std::string& path,
                                const std::string& group);

// "导出到CSV文件" and "导出到vCard文件": "导出失败" when the group has no contacts or the file
// cannot be written, else "导出完毕". The file is replaced whole and readable only by the user.
TransferOutcome ExportCsvFile(const BookSession& session, const std::string& path,
                              const std::string& group);
TransferOutcome ExportVCardFile(const BookSession& session, const std::string& path,
                                const std::string& group, VCardVersion version = VCardVersion::V30);

}  // namespace addressbook
