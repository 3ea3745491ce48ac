#include "panes/files/driver_combo.h"

#include <QFileIconProvider>

#include "panes/files/place_chain.h"

namespace panes {

CDriverCombo::CDriverCombo(QWidget* parent) : QComboBox(parent), mountPoints_(SystemMountPoints()) {
    setMinimumWidth(200);
    setMaxVisibleItems(20);
    connect(this, &QComboBox::activated, this, [this](int) {
        if (filling_)
            return;
        const std::string folder = SelectedPath();
        if (!folder.empty() && onChosen)
            onChosen(folder);
    });
}

void CDriverCombo::InitCombox(const std::string& folder) {
    static const QFileIconProvider icons;
    filling_ = true;
    clear();
    int selected = 0;
    for (const PlaceEntry& entry : PlaceEntries(mountPoints_, folder, selected)) {
        const QString indent(entry.level * 3, QLatin1Char(' '));
        addItem(icons.icon(entry.level == 0 ? QFileIconProvider::Drive : QFileIconProvider::Folder),
                indent + QString::fromStdString(entry.text), QString::fromStdString(entry.path));
    }
    setCurrentIndex(selected);
    filling_ = false;
}

std::string CDriverCombo::SelectedPath() const {
    return currentData().toString().toStdString();
}

}  // namespace panes
