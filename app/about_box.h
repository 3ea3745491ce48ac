#pragma once
#include <QDialog>

namespace app {

inline constexpr const char* kProductName = "Direredo";
inline constexpr const char* kProductVersion = "3.2";
// The page behind the about box's link: the standard the encrypted files follow.
inline constexpr const char* kAboutLink = "https://www.rfc-editor.org/rfc/rfc5652";

// "关于Direredo": product name, version, what it is built on, and a link.
class CAboutDlg : public QDialog {
  public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace app
