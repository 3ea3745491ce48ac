/*
 * Builds the about dialog: the program's 64-pixel icon beside a rich-text label with the product
 * name, the version and a link to kAboutLink, plus one OK button that accepts.
 */
#include "app/about_box.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/pictures.h"

namespace app {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("关于Direredo"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setPixmap(gui::ProgramIcon().pixmap(64, 64));
    top->addWidget(icon, 0, Qt::AlignTop);
    // %2 fills both the bold heading and the separate version line, so the version appears twice.
    auto* text =
        new QLabel(QStringLiteral("<b>%1 V%2</b><br>文件加密柜：把文件加密给自己或他人，"
                                  "加密结果是标准的 PKCS#7/CMS 信封（.P7M）。<br>"
                                  "版本 %2<br><br>"
                                  "加密文件格式：<a href=\"%3\">RFC 5652 加密消息语法（CMS）</a>")
                       .arg(QString::fromUtf8(kProductName), QString::fromUtf8(kProductVersion),
                            QString::fromUtf8(kAboutLink)));
    text->setObjectName("aboutText");
    text->setWordWrap(true);
    // With external links enabled, clicking the link hands it to the desktop's default handler.
    text->setOpenExternalLinks(true);
    text->setTextFormat(Qt::RichText);
    top->addWidget(text, 1);
    layout->addLayout(top);
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    setMinimumWidth(380);
}

}  // namespace app
