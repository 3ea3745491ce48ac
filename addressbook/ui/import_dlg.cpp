/*
 * An import dialog that lets the user choose a CSV or vCard file and load its contacts into one
 * group of an open book session. The path field is read-only, so the path comes only from the
 * openFile prompt that Browse calls. StartImport hands the session, path and group to the transfer
 * function for the kind fixed at construction. It shows any message that function returns and
 * closes the dialog only when the outcome is ok.
 */
#include "addressbook/ui/import_dlg.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "addressbook/book_transfer.h"
#include "gui/pictures.h"
#include "platform/message_box.h"

namespace bookui {
namespace {

// autoDefault is turned off so that Enter only triggers the button made default explicitly, which
// here is 开始导入.
QPushButton* MakeButton(const char* text, const char* name) {
    auto* button = new QPushButton(QString::fromUtf8(text));
    button->setObjectName(QString::fromUtf8(name));
    button->setAutoDefault(false);
    return button;
}

// Csv gets the csv filter; any other kind, which is VCard, gets the vcf/vcard filter.
QString FilterOf(ImportKind kind) {
    return kind == ImportKind::Csv ? QStringLiteral("csv (*.csv)")
                                   : QStringLiteral("vCard (*.vcf *.vcard)");
}

}  // namespace

CImportExportDlg::CImportExportDlg(QWidget* parent, addressbook::BookSession& session,
                                   std::string group, ImportKind kind, BookPrompts prompts)
    : QDialog(parent),
      session_(session),
      group_(std::move(group)),
      kind_(kind),
      prompts_(std::move(prompts)) {
    setObjectName("dialog279");
    setWindowTitle(QStringLiteral("导入"));

    auto* picture = new QLabel;
    picture->setObjectName("bitmap280");
    picture->setPixmap(gui::Picture(QStringLiteral("联系人")).pixmap(46, 46));
    picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto* fileLabel = new QLabel(QStringLiteral("导入文件："));
    // The path is set only through Browse, so it is either empty or a name the open prompt
    // returned.
    path_ = new QLineEdit;
    path_->setObjectName("edit1262");
    path_->setReadOnly(true);
    path_->setMinimumWidth(260);
    auto* browse = MakeButton("预览", "button1151");
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(path_, 1);
    fileRow->addWidget(browse);

    auto* options = new QGroupBox(QStringLiteral("选项"));
    skipDuplicates_ = new QRadioButton(QStringLiteral("不允许导入重复邮件地址的项目"));
    skipDuplicates_->setObjectName("radio1260");
    skipDuplicates_->setChecked(true);
    replaceDuplicates_ = new QRadioButton(QStringLiteral("用导入的项目替换重复邮件地址的项目"));
    replaceDuplicates_->setObjectName("radio1261");
    auto* optionsLayout = new QVBoxLayout(options);
    optionsLayout->addWidget(skipDuplicates_);
    optionsLayout->addWidget(replaceDuplicates_);

    auto* start = MakeButton("开始导入", "button1257");
    start->setDefault(true);
    auto* cancel = MakeButton("取消", "button1150");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(start);
    buttons->addWidget(cancel);

    auto* fields = new QVBoxLayout;
    fields->addWidget(fileLabel);
    fields->addLayout(fileRow);
    fields->addWidget(options);
    fields->addStretch();
    fields->addLayout(buttons);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(picture);
    layout->addLayout(fields, 1);

    connect(browse, &QPushButton::clicked, this, [this] { Browse(); });
    connect(start, &QPushButton::clicked, this, [this] { StartImport(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CImportExportDlg::Browse() {
    // The dialog title is reused as the file dialog's title.
    const std::string chosen = prompts_.openFile(this, windowTitle(), FilterOf(kind_));
    // An empty answer means cancelled and leaves any earlier path in place.
    if (!chosen.empty())
        path_->setText(QString::fromStdString(chosen));
}

void CImportExportDlg::StartImport() {
    // Addresses already in the address book are kept as they are under either option: an
    // address names one contact in one group.
    const std::string path = path_->text().toStdString();
    // The session is changed directly by the transfer function, so the caller only has to redraw
    // when the dialog is accepted.
    const addressbook::TransferOutcome outcome =
        kind_ == ImportKind::Csv ? addressbook::ImportCsvFile(session_, path, group_)
                                 : addressbook::ImportVCardFile(session_, path, group_);
    // The message and the ok flag are handled independently: a message is shown whenever there is
    // one, and the dialog closes with Accepted only when ok is set.
    if (!outcome.message.empty())
        platform::ShowMessageBox(outcome.message);
    if (outcome.ok)
        QDialog::accept();
}

}  // namespace bookui
