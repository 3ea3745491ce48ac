// The pickers the wizards' "选择" buttons open. The wizards take them as functions, so that the
// program shows the desktop's dialogs and a test answers as a user would.
#pragma once
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace wizards {

struct WizardPickers {
    // Several existing files, the first of `filters` selected; empty when cancelled. A file on a
    // share the desktop has not mounted comes back as its "smb://" address.
    std::function<std::vector<std::string>(QWidget* parent, const QStringList& filters)> files;
    // One folder, the dialog titled `title`; empty when cancelled. A share folder comes back as
    // its "smb://" address.
    std::function<std::string(QWidget* parent, const QString& title)> folder;
};

// The desktop's file and folder dialogs.
WizardPickers DesktopPickers();

}  // namespace wizards
