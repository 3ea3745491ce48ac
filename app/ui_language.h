#pragma once

class QCoreApplication;

namespace app {

// The program speaks Chinese throughout: Qt's own texts (standard buttons, file dialogs, the
// line edits' menus) come from Qt's zh_CN translations and the default locale is zh_CN, so
// that the type names of the MIME database are the Chinese ones where it has them. Called once
// after the application object exists; false when Qt's translations could not be loaded (the
// program then shows Qt's own texts in English).
bool InstallChineseLanguage(QCoreApplication& application);

}  // namespace app
