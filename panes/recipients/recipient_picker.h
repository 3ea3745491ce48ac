#pragma once
#include <QWidget>
#include <string>
#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace panes {

inline constexpr const char* kEmptyIdentityText = "加密的标识不能为空！";

// The page of the recipient dialog: suggestions on the left (recent recipients, groups with
// contacts, own key identities, never the user himself), the chosen recipients on the right,
// kept in a case-insensitive order, and a field for typing a new address.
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

    QListWidget* suggestionList() const { return suggestions_; }
    QListWidget* chosenList() const { return chosen_; }
    QLineEdit* edit() const { return edit_; }

  private:
    void FillSuggestions();
    void MoveSelectedRight();
    void RemoveSelected();
    void AddTyped();
    void PickFrom(bool ownBook);

    QListWidget* suggestions_ = nullptr;
    QListWidget* chosen_ = nullptr;
    QLineEdit* edit_ = nullptr;
    QRadioButton* ownBook_ = nullptr;
    QRadioButton* systemBook_ = nullptr;
    std::string collected_;
};

}  // namespace panes
