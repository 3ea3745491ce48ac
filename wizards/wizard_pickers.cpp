/*
 * Supplies the desktop pickers as modal Qt file dialogs whose selected URLs become strings: local
 * files as paths, any other URL as its address text.
 */
#include "wizards/wizard_pickers.h"

#include <QFileDialog>
#include <QUrl>

namespace wizards {
namespace {

// Local files by their path; anything else (a share the desktop did not mount) by its address,
// which the wizards' rules refuse with their own text.
std::string PathOf(const QUrl& url) {
    return (url.isLocalFile() ? url.toLocalFile() : url.toString()).toStdString();
}

// Allowing smb next to file lets the dialogs select share locations, which PathOf passes on as
// addresses.
const QStringList kSchemes = {QStringLiteral("file"), QStringLiteral("smb")};

}  // namespace

WizardPickers DesktopPickers() {
    WizardPickers pickers;
    pickers.files = [](QWidget* parent, const QStringList& filters) {
        QFileDialog dialog(parent);
        dialog.setObjectName("wizardFilePicker");
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setNameFilters(filters);
        if (!filters.isEmpty())
            dialog.selectNameFilter(filters.first());
        dialog.setSupportedSchemes(kSchemes);
        std::vector<std::string> chosen;
        // A cancelled dialog returns the empty vector; an accepted one gives one string per
        // selected URL, in the dialog's order.
        if (dialog.exec() != QDialog::Accepted)
            return chosen;
        for (const QUrl& url : dialog.selectedUrls())
            chosen.push_back(PathOf(url));
        return chosen;
    };
    pickers.folder = [](QWidget* parent, const QString& title) {
        QFileDialog dialog(parent, title);
        dialog.setObjectName("wizardFolderPicker");
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        dialog.setSupportedSchemes(kSchemes);
        // Cancel or an empty selection gives the empty string, which ChooseFolder treats as no
        // choice.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty())
            return std::string();
        return PathOf(dialog.selectedUrls().first());
    };
    return pickers;
}

}  // namespace wizards
