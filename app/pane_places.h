#pragma once
#include "commands/collaborators.h"

namespace panes {
class CLeftPane;
class CRightPane;
}  // namespace panes

namespace app {

// The places and selections of the main window's two panes, as the commands see them.
class PanePlaces : public commands::Places {
  public:
    PanePlaces(const panes::CLeftPane& left, const panes::CRightPane& right);

    commands::RightPaneMode Mode() const override;
    std::string LeftFolder() const override;
    std::vector<std::string> LeftSelection() const override;
    std::vector<std::string> RightSelection() const override;
    std::string BoxFolder() const override;

  private:
    const panes::CLeftPane& left_;
    const panes::CRightPane& right_;
};

}  // namespace app
