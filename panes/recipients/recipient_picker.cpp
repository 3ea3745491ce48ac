/*
 * Builds the recipient page: a suggestion list, a sorted list of chosen recipients, a
 * typed-address field with completion, and two buttons that open address books. FillSuggestions
 * reads the configuration and the key store's certificates into config_ and certificates_, and
 * Mark labels entries of either list from them. Entries reach the right list only through
 * AddChosen, which rejects empty text and exact duplicates and keeps a case-insensitive order. The
 * dialog reads the result through CollectRecipients and ChosenWithoutCertificate. Forgetting a
 * recent recipient saves the configuration and refills the suggestions.
 */
#include "panes/recipients/recipient_picker.h"

#include <QCompleter>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStringListModel>
#include <QStyle>
#include <QVBoxLayout>

#include "crypto/keylib/cert_identity.h"
#include "panes/recipients/address_book_pickers.h"
#include "panes/recipients/recipient_suggestions.h"
#include "platform/message_box.h"
#include "store/config_store.h"
#include "store/recipient_tokens.h"

namespace panes {
namespace {

QListWidget* MakeList(const char* name) {
    auto* list = new QListWidget;
    list->setObjectName(QString::fromUtf8(name));
    // Extended selection lets several rows be moved or forgotten at once.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return list;
}

QPushButton* MakeButton(const char* text, const char* name) {
    auto* button = new QPushButton(QString::fromUtf8(text));
    button->setObjectName(QString::fromUtf8(name));
    // Auto-default off keeps these buttons from becoming the dialog's default button when they get
    // focus.
    button->setAutoDefault(false);
    return button;
}

std::vector<std::string> Texts(const QListWidget* list) {
    std::vector<std::string> texts;
    for (int row = 0; row < list->count(); ++row)
        texts.push_back(list->item(row)->text().toStdString());
    return texts;
}

bool IsEnter(const QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Selected rows from the last to the first, as the list's actions walk them.
std::vector<int> SelectedRowsDescending(const QListWidget* list) {
    std::vector<int> rows;
    // Walking from the last row down means that removing a row does not shift the rows still to be
    // visited.
    for (int row = list->count() - 1; row >= 0; --row) {
        if (list->item(row)->isSelected())
            rows.push_back(row);
    }
    return rows;
}

}  // namespace

CSelectOtherIBC::CSelectOtherIBC(QWidget* parent) : QWidget(parent) {
    setObjectName("page249");
    suggestions_ = MakeList("list1199");
    chosen_ = MakeList("list1203");
    auto* toRight = MakeButton("-->", "button1191");
    auto* toLeft = MakeButton("<--", "button1045");
    edit_ = new QLineEdit;
    edit_->setObjectName("edit1201");
    auto* add = MakeButton("增加", "button1202");
    ownBook_ = new QRadioButton(QString::fromUtf8(kOwnAddressBookName));
    ownBook_->setObjectName("radio1020");
    systemBook_ = new QRadioButton(QString::fromUtf8(kSystemAddressBookName));
    systemBook_->setObjectName("radio1021");
    // The radio buttons act as commands: each click opens its address book again.
    ownBook_->setAutoExclusive(false);
    systemBook_->setAutoExclusive(false);

    auto* lists = new QGridLayout;
    auto* suggestionCaption = new QLabel(QStringLiteral("曾用解密人地址："));
    suggestionCaption->setObjectName("static1198");
    auto* chosenCaption = new QLabel(QStringLiteral("可解密人地址："));
    chosenCaption->setObjectName("static1210");
    lists->addWidget(suggestionCaption, 0, 0);
    lists->addWidget(chosenCaption, 0, 2);
    lists->addWidget(suggestions_, 1, 0);
    auto* moves = new QVBoxLayout;
    moves->addStretch();
    moves->addWidget(toRight);
    moves->addWidget(toLeft);
    moves->addStretch();
    lists->addLayout(moves, 1, 1);
    lists->addWidget(chosen_, 1, 2);

    auto* books = new QGroupBox(QStringLiteral("从以下通讯簿中选择"));
    auto* booksLayout = new QVBoxLayout(books);
    booksLayout->addWidget(ownBook_);
    booksLayout->addWidget(systemBook_);
    auto* typed = new QGroupBox(QStringLiteral("新增解密人邮件地址："));
    auto* typedLayout = new QHBoxLayout(typed);
    typedLayout->addWidget(edit_, 1);
    typedLayout->addWidget(add);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(books);
    bottom->addWidget(typed, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(lists, 1);
    layout->addLayout(bottom);

    connect(toRight, &QPushButton::clicked, this, [this] { MoveSelectedRight(); });
    connect(suggestions_, &QListWidget::itemDoubleClicked, this, [this] { MoveSelectedRight(); });
    connect(toLeft, &QPushButton::clicked, this, [this] { RemoveSelected(); });
    connect(add, &QPushButton::clicked, this, [this] { AddTyped(); });
    // Enter in the field adds the address and must not reach the dialog's OK button.
    edit_->installEventFilter(this);
    completer_ = new QCompleter(this);
    completer_->setCaseSensitivity(Qt::CaseInsensitive);
    completer_->setFilterMode(Qt::MatchContains);
    completer_->setCompletionMode(QCompleter::PopupCompletion);
    completer_->setModel(new QStringListModel(completer_));
    edit_->setCompleter(completer_);
    // Enter in the completion list adds its current entry (or the text typed); a click on an entry
    // adds it once it is in the field.
    completer_->popup()->installEventFilter(this);
    connect(completer_, qOverload<const QString&>(&QCompleter::activated), this,
            [this](const QString&) { AddTyped(); });
    suggestions_->setContextMenuPolicy(Qt::CustomContextMenu);
    suggestions_->installEventFilter(this);
    connect(suggestions_, &QListWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { ShowSuggestionMenu(position); });
    connect(ownBook_, &QRadioButton::clicked, this, [this] { PickFrom(true); });
    connect(systemBook_, &QRadioButton::clicked, this, [this] { PickFrom(false); });

    // FillSuggestions needs completer_ and casts its model to QStringListModel, so it runs last
    // and the model must stay of that type.
    FillSuggestions();
}

void CSelectOtherIBC::FillSuggestions() {
    // A fresh store replaces the old one before loading, so nothing read earlier survives a
    // refill.
    config_ = store::ConfigStore();
    config_.LoadConfig();
    certificates_ = RecipientCertificates::ReadDataFolder();
    suggestions_->clear();
    QStringList completions;
    for (const std::string& entry :
         BuildSuggestions(config_, OwnKeyIdentities(), certificates_.CertificateIdentities())) {
        auto* item = new QListWidgetItem(QString::fromStdString(entry), suggestions_);
        Mark(item);
        completions.append(item->text());
    }
    static_cast<QStringListModel*>(completer_->model())->setStringList(completions);
}

void CSelectOtherIBC::Mark(QListWidgetItem* item) const {
    // The mark is computed per token: a group is marked as having a certificate only when every
    // one of its contacts has one.
    const bool present = TokenHasCertificate(item->text().toStdString(), config_, certificates_);
    const QString text = QString::fromUtf8(present ? kHasCertificateText : kNoCertificateText);
    // The bool under kCertificateRole carries the mark for code that reads the items, while the
    // tooltip and accessible description carry it for the user.
    item->setData(kCertificateRole, present);
    item->setIcon(style()->standardIcon(present ? QStyle::SP_DialogApplyButton
                                                : QStyle::SP_MessageBoxWarning));
    item->setToolTip(text);
    item->setData(Qt::AccessibleDescriptionRole, text);
}

std::vector<std::string> CSelectOtherIBC::ChosenWithoutCertificate() const {
    return AddressesWithoutCertificate(Chosen(), config_, certificates_);
}

bool CSelectOtherIBC::ForgetRecent(const QString& text) {
    store::ConfigStore config;
    config.LoadConfig();
    // A separate store is loaded and saved, so config_ is never written to disk; it is refreshed
    // only by the refill after a successful save, and a failed save returns false without
    // refilling.
    if (!ForgetRecentRecipient(config, text.toStdString()) || config.SaveConfig() != 0)
        return false;
    FillSuggestions();
    return true;
}

void CSelectOtherIBC::ForgetSelectedRecent() {
    std::vector<QString> texts;
    // The texts are taken before any change because each successful ForgetRecent refills the list
    // and discards its rows and items.
    for (int row : SelectedRowsDescending(suggestions_))
        texts.push_back(suggestions_->item(row)->text());
    for (const QString& text : texts) {
        // Selected entries that are not recent recipients in config_ are left in place.
        if (IsRecentRecipient(config_, text.toStdString()))
            ForgetRecent(text);
    }
}

void CSelectOtherIBC::ShowSuggestionMenu(const QPoint& position) {
    QListWidgetItem* item = suggestions_->itemAt(position);
    if (item == nullptr)
        return;
    // A right-click on an unselected row makes it the only selection, so the action applies to the
    // row under the cursor; on a selected row the whole selection stays.
    if (!item->isSelected()) {
        suggestions_->clearSelection();
        item->setSelected(true);
    }
    QMenu menu(this);
    menu.setObjectName("suggestionMenu");
    QAction* forget = menu.addAction(QString::fromUtf8(kForgetRecentText));
    // The action is enabled from the clicked row alone, yet triggering it forgets every selected
    // recent recipient.
    forget->setEnabled(IsRecentRecipient(config_, item->text().toStdString()));
    connect(forget, &QAction::triggered, this, [this] { ForgetSelectedRecent(); });
    menu.exec(suggestions_->viewport()->mapToGlobal(position));
}

bool CSelectOtherIBC::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && IsEnter(event)) {
        AddTyped();
        return true;
    }
    if (watched == completer_->popup() && IsEnter(event)) {
        // The popup's highlighted entry, when there is one, replaces the typed text before adding,
        // so Enter on a suggestion adds the suggestion and not the partial input.
        const QModelIndex current = completer_->popup()->currentIndex();
        if (current.isValid())
            edit_->setText(current.data().toString());
        AddTyped();
        return true;
    }
    // Delete in the suggestions forgets the selected recent recipients, as the context menu does.
    if (watched == suggestions_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        ForgetSelectedRecent();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

std::string CSelectOtherIBC::CollectRecipients() {
    std::string text;
    for (const std::string& entry : Chosen()) {
        // The separator goes only between entries: ["a@x", "b@y"] gives "a@x;b@y", and a single
        // entry gives itself alone.
        if (!text.empty())
            text += ';';
        text += entry;
    }
    collected_ = text;
    return text;
}

bool CSelectOtherIBC::AddChosen(const QString& text) {
    if (text.isEmpty())
        return false;  // an empty entry names nobody
    // The duplicate check is exact, so "A@x" and "a@x" can both be listed; PickFrom adds its own
    // case-blind check.
    for (int row = 0; row < chosen_->count(); ++row) {
        if (chosen_->item(row)->text() == text)
            return false;
    }
    // After every entry that does not sort above it: the order ignores letter case and keeps
    // equal entries in the order they came.
    int row = 0;
    // With "a", "B", "c" listed, "b" passes "a" and "B" (compare gives 0) and stops before "c", so
    // it goes in at row 2.
    while (row < chosen_->count() &&
           QString::compare(chosen_->item(row)->text(), text, Qt::CaseInsensitive) <= 0)
        ++row;
    auto* item = new QListWidgetItem(text);
    chosen_->insertItem(row, item);
    Mark(item);
    return true;
}

std::vector<std::string> CSelectOtherIBC::Suggestions() const {
    return Texts(suggestions_);
}

std::vector<std::string> CSelectOtherIBC::Chosen() const {
    return Texts(chosen_);
}

void CSelectOtherIBC::MoveSelectedRight() {
    for (int row : SelectedRowsDescending(suggestions_))
        AddChosen(suggestions_->item(row)->text());
}

void CSelectOtherIBC::RemoveSelected() {
    for (int row : SelectedRowsDescending(chosen_))
        delete chosen_->takeItem(row);
}

void CSelectOtherIBC::AddTyped() {
    // The popup is hidden first so that a completion list left open does not stay over the field
    // after the entry is added or refused.
    completer_->popup()->hide();
    // Surrounding spaces are dropped, so "  a@b " is added as "a@b" and a field of spaces counts
    // as empty.
    const QString text = edit_->text().trimmed();
    if (text.isEmpty()) {
        platform::ShowMessageBox(kEmptyIdentityText);
        edit_->setFocus();
        return;
    }
    const std::string typed = text.toStdString();
    const auto group = store::GroupTokenName(typed);
    // A "(组)" token is accepted only for a group present in config_, and any other text only when
    // IsPlausibleIdentity accepts it.
    const bool valid = group ? config_.GroupExists(*group) : keystore::IsPlausibleIdentity(typed);
    if (!valid) {
        platform::ShowMessageBox("“" + text.toStdString() + "”" + kNotAnAddressText);
        edit_->setFocus();
        return;
    }
    // The field is cleared only when the entry went in; a duplicate leaves the text in the field.
    if (AddChosen(text))
        edit_->clear();
    edit_->setFocus();
}

void CSelectOtherIBC::PickFrom(bool ownBook) {
    QRadioButton* button = ownBook ? ownBook_ : systemBook_;
    // Unchecked at once, so the button never keeps a checked state and a further click opens the
    // book again.
    button->setChecked(false);
    const AddressPicker& picker = ownBook ? OwnAddressBookPicker() : SystemAddressBookPicker();
    // A picked entry is left out when the list holds it already in any letter case.
    for (const std::string& entry : picker(window())) {
        const QString text = QString::fromStdString(entry);
        // MatchFixedString compares case-insensitively, so "A@x" is skipped when "a@x" is listed,
        // which AddChosen alone would let through.
        if (chosen_->findItems(text, Qt::MatchFixedString).isEmpty())
            AddChosen(text);
    }
}

}  // namespace panes
