/*
 * Takes a snapshot of a folder's names before a job, and compares it with the folder again when
 * the job's progress dialog is destroyed, to decide whether to notify. The watch is a child of the
 * dialog, so its destructor runs when the dialog goes.
 */
#include "app/result_watch.h"

#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/ui/progress_dlg.h"

namespace app {

std::set<std::string> FolderNames(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ec;
    // A folder that cannot be opened, or an error partway through, ends the loop with whatever
    // names were gathered so far.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        names.insert(it->path().filename().string());
    }
    return names;
}

ResultWatch::ResultWatch(engine::CProgressDlg* dialog, bool encryption, std::string folder,
                         std::set<std::string> before, DesktopNotifier* notifier)
    : QObject(dialog),
      encryption_(encryption),
      folder_(std::move(folder)),
      before_(std::move(before)),
      notifier_(notifier) {
    // Only "取消" cancels a job.
    connect(dialog->cancelButton(), &QPushButton::clicked, this, [this] { cancelled_ = true; });
}

ResultWatch::~ResultWatch() {
    // A cancelled job, or a notifier already deleted (the QPointer is then null), gets no notice.
    if (cancelled_ || !notifier_)
        return;
    const std::set<std::string> after = FolderNames(folder_);
    const bool somethingNew = std::any_of(
        after.begin(), after.end(), [this](const auto& name) { return before_.count(name) == 0; });
    if (somethingNew)
        notifier_->ResultReady(encryption_, folder_);
}

}  // namespace app
