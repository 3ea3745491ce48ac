#pragma once
#include <string>

class QWidget;

namespace panes {

// Shows the recipient dialog unless useUnifiedSettings is 1; true when a recipient text is
// ready in chosenRecipients (tokens joined by ";"), false when the user cancelled.
bool ChooseRecipients(QWidget* parent, std::string& chosenRecipients, int useUnifiedSettings);

}  // namespace panes
