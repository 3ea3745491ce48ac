/*
 * Shows Thunderbird contacts and mailing lists as a flat list, one row per choice. Each row has a
 * check box in the name column and stores the choice's index in choices_ on that column. Typing in
 * the filter field hides rows whose name and address both lack the text, but hidden rows keep
 * their check marks. Checked reads the boxes back and maps each ticked row to its choice through
 * the stored index, so its result does not depend on how the dialog was closed or on what is
 * hidden.
 */
#include "addressbook/ui/thunderbird_picker_dlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace bookui {
namespace {

// Data role on the name column that holds the row's index into choices_; Checked uses it rather
// than the row's position.
constexpr int kChoiceRole = Qt::UserRole;

enum Column { kNameColumn = 0, kAddressColumn = 1, kBookColumn = 2 };

QString AddressText(const addressbook::ThunderbirdChoice& choice) {
    if (choice.kind == addressbook::ThunderbirdChoice::Kind::Contact)
        return QString::fromStdString(choice.address);
    // A mailing list shows its member count instead of an address; three members give "邮件列表（3
    // 个地址）", and the filter searches this text too.
    return QStringLiteral("邮件列表（%1 个地址）").arg(choice.members.size());
}

}  // namespace

CThunderbirdPickerDlg::CThunderbirdPickerDlg(QWidget* parent, const QString& caption,
                                             std::vector<addressbook::ThunderbirdChoice> choices)
    : QDialog(parent), choices_(std::move(choices)) {
    setObjectName("thunderbirdPicker");
    setWindowTitle(caption);

    filter_ = new QLineEdit;
    filter_->setObjectName("filter");
    filter_->setClearButtonEnabled(true);
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(new QLabel(QStringLiteral("查找：")));
    filterRow->addWidget(filter_, 1);

    rows_ = new QTreeWidget;
    rows_->setObjectName("rows");
    rows_->setRootIsDecorated(false);
    rows_->setHeaderLabels(
        {QStringLiteral("名称"), QStringLiteral("电子邮件"), QStringLiteral("通讯簿")});
    rows_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (size_t index = 0; index < choices_.size(); ++index) {
        const addressbook::ThunderbirdChoice& choice = choices_[index];
        auto* item = new QTreeWidgetItem(rows_);
        item->setText(kNameColumn, QString::fromStdString(choice.name));
        item->setText(kAddressColumn, AddressText(choice));
        item->setText(kBookColumn, QString::fromStdString(choice.book));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Setting an explicit check state is what makes Qt draw the box, and every row starts
        // unticked.
        item->setCheckState(kNameColumn, Qt::Unchecked);
        item->setData(kNameColumn, kChoiceRole, static_cast<qulonglong>(index));
    }
    rows_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // A space or a double-click ticks the selected rows.
    connect(rows_, &QTreeWidget::itemDoubleClicked, this, [](QTreeWidgetItem* item) {
        item->setCheckState(kNameColumn, item->checkState(kNameColumn) == Qt::Checked
                                             ? Qt::Unchecked
                                             : Qt::Checked);
    });

    auto* buttons = new QDialogButtonBox;
    auto* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    ok->setObjectName("button1");
    auto* cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName("button2");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(filter_, &QLineEdit::textChanged, this,
            [this](const QString& text) { ApplyFilter(text); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filterRow);
    layout->addWidget(rows_, 1);
    layout->addWidget(buttons);
    resize(620, 420);
}

void CThunderbirdPickerDlg::ApplyFilter(const QString& text) {
    for (int row = 0; row < rows_->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = rows_->topLevelItem(row);
        // A row stays visible when the text is empty or when its name or address column contains
        // the text, ignoring letter case; the book column is not searched. For example, "SMITH"
        // keeps a row named "John Smith".
        const bool shown = text.isEmpty() ||
                           item->text(kNameColumn).contains(text, Qt::CaseInsensitive) ||
                           item->text(kAddressColumn).contains(text, Qt::CaseInsensitive);
        item->setHidden(!shown);
    }
}

std::vector<addressbook::ThunderbirdChoice> CThunderbirdPickerDlg::Checked() const {
    std::vector<addressbook::ThunderbirdChoice> checked;
    for (int row = 0; row < rows_->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = rows_->topLevelItem(row);
        // Hidden rows are included, so a box ticked before filtering is still returned, and
        // results come in row order, which is the order of choices_.
        if (item->checkState(kNameColumn) == Qt::Checked)
            checked.push_back(choices_[item->data(kNameColumn, kChoiceRole).toULongLong()]);
    }
    return checked;
}

}  // namespace bookui
