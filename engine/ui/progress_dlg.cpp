/*
 * Builds the progress dialog by hand from a layout in dialog units, so every control scales with
 * the font, and leaves all behaviour to a ProgressController: router messages reach it through the
 * RouterPort, the cancel button calls Cancel, and a one-second timer redraws the detail lines from
 * it. The controller drives the window back through the ProgressView methods. Closing works only
 * through CloseWindow, which sets closing_ so that closeEvent accepts; Enter, Escape and the close
 * button are swallowed. DefaultProgressHooks supplies the FTP cancel hook.
 */
#include "engine/ui/progress_dlg.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "engine/engine_sync.h"
#include "engine/fs_utils.h"
#include "engine/task_queue.h"
#include "engine/thread_registry.h"
#include "ftp/ftp_state.h"
#include "gui/router_port.h"
#include "platform/paths.h"

namespace engine {
namespace {

// Template 217 is laid out in dialog units; they scale with the dialog's font.
struct DialogUnits {
    double x;
    double y;
};

DialogUnits UnitsOf(const QFont& font) {
    QFontMetrics metrics(font);
    // Example: an average character width of 8 px and a height of 16 px give 2 px per unit in each
    // direction.
    return {metrics.averageCharWidth() / 4.0, metrics.height() / 8.0};
}

QRect UnitRect(const DialogUnits& units, int x, int y, int width, int height) {
    // Each value is rounded on its own: x 12 at 1.5 px per unit gives 18 px.
    return QRect(qRound(x * units.x), qRound(y * units.y), qRound(width * units.x),
                 qRound(height * units.y));
}

// The layout in dialog units: the phase line above the bar, amount and speed below it, the
// button at the bottom. Wide enough for a long file name, which is shortened in the middle.
constexpr int kWidth = 240;
constexpr int kHeight = 76;
constexpr int kMargin = 12;
constexpr int kLineHeight = 10;
// 216 units: the full width less one margin on each side.
constexpr int kTextWidth = kWidth - 2 * kMargin;
constexpr int kButtonWidth = 50;
constexpr std::chrono::milliseconds kTickInterval{1000};

QLabel* MakeLine(QWidget* parent, const char* name, const QRect& geometry) {
    auto* line = new QLabel(parent);
    line->setObjectName(QString::fromUtf8(name));
    line->setGeometry(geometry);
    line->setTextFormat(Qt::PlainText);
    return line;
}

}  // namespace

CProgressDlg::CProgressDlg(QWidget* owner, ProgressMode mode,
                           std::shared_ptr<CEncryptDecryptProgressThread> worker,
                           ProgressHooks hooks)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowStaysOnTopHint) {
    // The dialog frees itself, with its child widgets, port, timer and controller, once it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    const DialogUnits units = UnitsOf(font());
    // Example at 2 px per unit: a fixed 480 × 152 px window that cannot be resized.
    setFixedSize(qRound(kWidth * units.x), qRound(kHeight * units.y));
    phase_ = MakeLine(this, "phaseText", UnitRect(units, kMargin, 5, kTextWidth, kLineHeight));
    bar_ = new QProgressBar(this);
    bar_->setObjectName("progress1143");
    bar_->setGeometry(UnitRect(units, kMargin, 17, kTextWidth, 8));
    bar_->setTextVisible(false);
    amount_ = MakeLine(this, "amountText", UnitRect(units, kMargin, 28, kTextWidth, kLineHeight));
    speed_ = MakeLine(this, "speedText", UnitRect(units, kMargin, 39, kTextWidth, kLineHeight));
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_->setObjectName("cancel1244");
    // Centred: (240 - 50) / 2 = 95 units from the left edge.
    cancel_->setGeometry(UnitRect(units, (kWidth - kButtonWidth) / 2, 55, kButtonWidth, 14));
    // Enter must not press the button: only a click cancels.
    cancel_->setAutoDefault(false);
    cancel_->setDefault(false);

    // The port exists before the controller because Initialise needs its id; its lambda reads
    // controller_ only when a message is delivered.
    port_ = new gui::RouterPort(
        this, [this](const platform::Message& message) { controller_->Handle(message); });
    controller_ = std::make_unique<ProgressController>(
        *this, mode, std::move(worker), CThreadMgrEx::Instance(), CTaskQueue::Instance(), Sync(),
        std::move(hooks));
    QObject::connect(cancel_, &QPushButton::clicked, this, [this] { controller_->Cancel(); });
    controller_->Initialise(port_->id());
    // Speed and time left move on while a slow step sends nothing.
    tick_ = new QTimer(this);
    tick_->setInterval(kTickInterval);
    QObject::connect(tick_, &QTimer::timeout, this, [this] {
        // Once the controller reports closed, the timer leaves the texts as they are.
        if (!controller_->closed())
            SetDetails(controller_->Details());
    });
    tick_->start();
}

CProgressDlg::~CProgressDlg() = default;

platform::WindowId CProgressDlg::windowId() const {
    return port_->id();
}

void CProgressDlg::PlaceOverOwner() {
    QRect area;
    QWidget* owner = parentWidget();
    // A hidden or minimised owner gives no usable frame, so the primary screen's free area is
    // used.
    if (owner != nullptr && owner->isVisible() && !owner->isMinimized()) {
        area = owner->frameGeometry();
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        area = screen->availableGeometry();
    }
    QRect frame(QPoint(0, 0), size());
    frame.moveCenter(area.center());
    // The centred frame is shifted 150 px down before moving.
    move(frame.topLeft() + QPoint(0, 150));
}

void CProgressDlg::ShowInFront() {
    PlaceOverOwner();
    show();
    raise();
}

void CProgressDlg::SetTitle(const std::string& title) {
    setWindowTitle(QString::fromStdString(title));
}

void CProgressDlg::SetBar(int position) {
    // Out-of-range values are clamped: -5 shows 0, 130 shows 100.
    bar_->setValue(std::clamp(position, 0, 100));
}

void CProgressDlg::SetShown(bool shown) {
    // After CloseWindow a late show request cannot bring the window back before it is deleted.
    if (closing_)
        return;
    setVisible(shown);
}

void CProgressDlg::SetDetails(const ProgressTexts& texts) {
    details_ = texts;
    const QString phase = QString::fromStdString(texts.phase);
    // Elided to the label's pixel width; the tooltip carries the full text only when it was
    // shortened, while details_ always keeps it whole.
    phase_->setText(phase_->fontMetrics().elidedText(phase, Qt::ElideMiddle, phase_->width()));
    phase_->setToolTip(phase_->text() == phase ? QString() : phase);
    amount_->setText(QString::fromStdString(texts.amount));
    speed_->setText(QString::fromStdString(texts.speed));
}

void CProgressDlg::CloseWindow() {
    if (closing_)
        return;
    // Set before hide so closeEvent accepts and repeated calls and SetShown do nothing.
    closing_ = true;
    tick_->stop();
    hide();
    // deleteLater defers deletion to the event loop, so whatever handler called this can finish
    // using the object.
    deleteLater();
}

void CProgressDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            event->accept();  // neither closes the dialog
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

void CProgressDlg::reject() {
    // Escape and the window manager's close request come here: only "取消" ends a job.
}

void CProgressDlg::closeEvent(QCloseEvent* event) {
    if (closing_) {
        event->accept();
        return;
    }
    // Ignored, so the window stays open until CloseWindow has set closing_.
    event->ignore();
}

ProgressHooks DefaultProgressHooks() {
    ProgressHooks hooks;
    hooks.cancelFtp = [] {
        // Sets both shared FTP flags and returns; nothing here waits for the transfer to stop.
        ftp::GlobalFtpState().FtpIdle.store(true);
        ftp::GlobalFtpState().TransferCancel.store(true);
    };
    return hooks;
}

}  // namespace engine
