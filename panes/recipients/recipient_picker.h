#pragma once
#include <QWidget>
#include <string>
#include <vector>

#include "panes/recipients/recipient_certificates.h"
#include "store/config_store.h"

class QCompleter;
class QLineEdit;
class QListWidgetItem;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace panes {

inline constexpr const char* kEmptyIdentityText = "加密的标识不能为空！";
// Shown, after the typed text, when it is neither an e-mail address nor a known group.
inline constexpr const char* kNotAnAddressText = "不是有效的邮件地址，请检查后重新输入。";
// What an entry's mark says about its certificate.
inline constexpr const char* kHasCertificateText = "已有证书，可以为其加密";
inline constexpr const char* kNoCertificateText = "没有证书，不能为其加密";
inline constexpr const char* kForgetRecentText = "从曾用解密人中删除";
// An entry's role holding true when an envelope can be made for it.
inline constexpr int kCertificateRole = Qt::UserRole + 1;

// The page of the recipient dialog: suggestions on the left (recent recipients, groups with
// contacts, own key identities, other people's certificates, never the user himself), the chosen
// recipients on the right, kept in a case-insensitive order, and a field for typing a new
// address that completes from the suggestions. Every entry is marked with whether the key store
// holds a certificate for it.
class CSelectOtherIBC : public QWidget {
  public:
    explicit CSelectOtherIBC(QWidget* parent = nullptr);

    // The right list's entries joined with ";" (empty for an empty list); also kept.
    std::string CollectRecipients();
    const std::string& collected() const { return collected_; }

    // Adds an entry to the right list at its sorted place unless an equal one is there; true when
    // it was added.
    bool AddChosen(const QString& text);
    std::vector<std::string> Suggestions() const;
    std::vector<std::string> Chosen() const;
    // The chosen addresses (groups expanded) that have no certificate.
    std::vector<std::string> ChosenWithoutCertificate() const;
    // Removes a recent recipient from the suggestions and from the saved recent recipients.
    bool ForgetRecent(const QString& text);

    QListWidget* suggestionList() const { return suggestions_; }
    QListWidget* chosenList() const { return chosen_; }
    QLineEdit* edit() const { return edit_; }
    QCompleter* completer() const { return completer_; }

  private:
    void FillSuggestions();
    void MoveSelectedRight();
    void RemoveSelected();
    void AddTyped();
    void PickFrom(bool ownBook);
    void Mark(QListWidgetItem* item) const;
    void ShowSuggestionMenu(const QPoint& position);
    void ForgetSelectedRecent();
    bool eventFilter(QObject* watched, QEvent* event) override;

    QListWidget* suggestions_ = nullptr;
    QListWidget* chosen_ = nullptr;
    QLineEdit* edit_ = nullptr;
    QRadioButton* ownBook_ = nullptr;
    QRadioButton* systemBook_ = nullptr;
    QCompleter* completer_ = nullptr;
    std::string collected_;
    store::ConfigStore config_;  // as read when the page opened, for groups and recent entries
    RecipientCertificates certificates_;
};

}  // namespace panes
