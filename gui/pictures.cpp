/*
 * Looks up PNG icons by name in the resource folder's "picture/" subfolder, returning an empty
 * QIcon for a missing file; the program and tray icons are two fixed names.
 */
#include "gui/pictures.h"

#include <QFileInfo>

#include "platform/paths.h"

namespace gui {

QString PictureFolder() {
    return QString::fromStdString(platform::JoinPath(platform::ResourceFolder(), "picture/"));
}

QIcon Picture(const QString& name) {
    const QString path = PictureFolder() + name + QStringLiteral(".png");
    if (!QFileInfo::exists(path))
        return QIcon();
    return QIcon(path);
}

QIcon ProgramIcon() {
    return Picture(QStringLiteral("orvo"));
}

QIcon TrayPicture() {
    return Picture(QStringLiteral("tray"));
}

}  // namespace gui
