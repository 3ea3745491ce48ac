#pragma once
#include <QIcon>
#include <QString>

namespace gui {

// The folder of the program's pictures (the installed data folder's "picture/", or the source
// tree's data/picture/ when run from the build tree).
QString PictureFolder();
// The picture "<name>.png" of that folder; an empty icon when it is missing (buttons then show
// no image and nothing is reported).
QIcon Picture(const QString& name);
QIcon ProgramIcon();
QIcon TrayPicture();

}  // namespace gui
