/*
 * Answers the commands' questions about the main window's two panes. The right pane's mode and the
 * left folder come from the shared app context, the selections from each pane's list, and the box
 * folder from the right pane's local list; folders are returned without a trailing slash.
 */
#include "app/pane_places.h"

#include "panes/files/app_context.h"
#include "panes/files/dir_list_ctrl.h"
#include "panes/files/dir_list_rules.h"
#include "panes/files/left_pane.h"
#include "panes/files/right_pane.h"

namespace app {

PanePlaces::PanePlaces(const panes::CLeftPane& left, const panes::CRightPane& right)
    : left_(left), right_(right) {}

commands::RightPaneMode PanePlaces::Mode() const {
    return panes::TheAppContext().RightPaneMode;
}

std::string PanePlaces::LeftFolder() const {
    // The folder the user last entered on the left (the list follows it).
    const std::string& path = panes::TheAppContext().LeftPath;
    // An empty path is returned as an empty string without going through WithoutTrailingSlash.
    return path.empty() ? std::string() : panes::WithoutTrailingSlash(path);
}

std::vector<std::string> PanePlaces::LeftSelection() const {
    return left_.list()->SelectedPaths();
}

std::vector<std::string> PanePlaces::RightSelection() const {
    return right_.localList()->SelectedPaths();
}

std::string PanePlaces::BoxFolder() const {
    return panes::WithoutTrailingSlash(right_.localList()->CurrentFolder());
}

}  // namespace app
