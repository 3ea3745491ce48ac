/*
 * Shows a Qt dialog in place of the platform message box and maps the click back to the platform's
 * ID codes. ShowQtMessageBox hands the work to RunOnGuiThread and blocks until the dialog closes.
 * ShowOnGuiThread takes the button set from the low nibble of the flags and the icon from the next
 * nibble, with captions from params or built-in defaults. The parent is the active modal widget,
 * else the active window, else the owner set by SetDialogOwner.
 */
#include "gui/message_box_dialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "gui/gui_invoker.h"

namespace gui {
namespace {

QPointer<QWidget> g_owner;

QWidget* CurrentParent() {
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return g_owner.data();
}

QMessageBox::Icon IconOf(unsigned flags) {
    // Any icon nibble other than the four known values gives no icon.
    switch (flags & 0xF0u) {
        case platform::MB_ICONERROR:
            return QMessageBox::Critical;
        case platform::MB_ICONQUESTION:
            return QMessageBox::Question;
        case platform::MB_ICONWARNING:
            return QMessageBox::Warning;
        case platform::MB_ICONINFORMATION:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

// An empty caption falls back to the given default text.
QString Caption(const std::string& text, const char* fallback) {
    return QString::fromStdString(text.empty() ? std::string(fallback) : text);
}

int ShowOnGuiThread(const std::string& text, const std::string& title, unsigned flags,
                    const platform::MessageBoxParams& params) {
    QMessageBox box(CurrentParent());
    box.setWindowTitle(Caption(title, platform::kMessageBoxTitle));
    box.setText(QString::fromStdString(text));
    box.setIcon(IconOf(flags));
    if (flags & platform::MB_TOPMOST)
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);

    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* yes = nullptr;
    QPushButton* no = nullptr;
    // An unknown button nibble gets a single OK button.
    switch (flags & 0xFu) {
        case platform::MB_OKCANCEL:
            ok = box.addButton(Caption(params.okText, "确认"), QMessageBox::AcceptRole);
            cancel = box.addButton(Caption(params.cancelText, "取消"), QMessageBox::RejectRole);
            break;
        case platform::MB_YESNOCANCEL:
            yes = box.addButton(Caption(params.yesText, "是"), QMessageBox::YesRole);
            no = box.addButton(Caption(params.noText, "否"), QMessageBox::NoRole);
            cancel = box.addButton(Caption(params.cancelText, "取消"), QMessageBox::RejectRole);
            break;
        case platform::MB_YESNO:
            yes = box.addButton(Caption(params.yesText, "是"), QMessageBox::YesRole);
            no = box.addButton(Caption(params.noText, "否"), QMessageBox::NoRole);
            break;
        default:
            ok = box.addButton(Caption(params.okText, "确认"), QMessageBox::AcceptRole);
            break;
    }
    // The second button is Cancel in an OK/Cancel box and No otherwise. MB_DEFBUTTON2 makes it the
    // default when it exists, so MB_YESNO|MB_DEFBUTTON2 defaults to "否"; otherwise the default is
    // OK or Yes.
    QPushButton* second = ok ? cancel : no;
    box.setDefaultButton((flags & platform::MB_DEFBUTTON2) && second ? second : (ok ? ok : yes));
    // Escape maps to Cancel if present, else No, else OK.
    if (cancel)
        box.setEscapeButton(cancel);
    else if (no)
        box.setEscapeButton(no);
    else
        box.setEscapeButton(ok);
    box.exec();

    QAbstractButton* clicked = box.clickedButton();
    // Each test also requires the button to exist, because a null clickedButton() would otherwise
    // match a pointer left null.
    if (clicked == ok && ok)
        return platform::IDOK;
    if (clicked == yes && yes)
        return platform::IDYES;
    if (clicked == no && no)
        return platform::IDNO;
    if (clicked == cancel && cancel)
        return platform::IDCANCEL;
    // Closed without a button: the answer of its escape button.
    if (cancel)
        return platform::IDCANCEL;
    // For example, a yes/no box closed from its title bar answers IDNO.
    return no ? platform::IDNO : platform::IDOK;
}

}  // namespace

int ShowQtMessageBox(const std::string& text, const std::string& title, unsigned flags,
                     const platform::MessageBoxParams& params) {
    // IDCANCEL remains when there is no invoker or it stopped before the work ran, since the
    // lambda then never assigns answer.
    int answer = platform::IDCANCEL;
    // Capturing by reference relies on Call returning only after the work has run or has been
    // abandoned before starting.
    RunOnGuiThread([&] { answer = ShowOnGuiThread(text, title, flags, params); });
    return answer;
}

void InstallQtMessageBoxes() {
    platform::SetMessageBoxHook(&ShowQtMessageBox);
}

// g_owner is a QPointer, so it reads as null once the owner widget is destroyed.
void SetDialogOwner(QWidget* owner) {
    g_owner = owner;
}

}  // namespace gui
