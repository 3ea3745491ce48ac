#pragma once
#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "shellext/orvomenu.h"
#include "shellext/shell_sender.h"

namespace shellext {

inline constexpr int kMaxSelection = 256;
// Paths hold fewer bytes than the system's PATH_MAX (which counts the NUL).
inline constexpr std::size_t kMaxPathBytes = PATH_MAX;
inline constexpr int kSlotCount = 9;

inline constexpr const char* kTooManyItemsText =
    "所选项目超过256个，无法处理。请减少所选项目后重试。";
inline constexpr const char* kPathTooLongText = "路径过长（必须少于4096字节），无法处理：";
static_assert(PATH_MAX == 4096, "the refusal text names the limit");
inline constexpr const char* kRefusedCaption = "请注意";

struct MenuItem {
    std::string label;
    std::uint32_t commandId = 0;
    std::uint32_t offset = 0;
    int slot = -1;
    int bitmap = 0;
    int parent = -1;
    std::uint32_t position = 0;
    bool submenu = false;
    int action = ORVOMENU_ACTION_SUBMENU;
};

// One context-menu use: the selection, the menu built for it and the invocation of its items.
class CCountLines {
  public:
    CCountLines();

    // Takes the selection. Selections that cannot be sent (more than 256 items, a path of
    // PATH_MAX bytes or more) are kept for the menu but refused on invocation with a message:
    // never cut. 0 or ORVOMENU_SELECTION_REFUSED.
    int Initialize(const std::vector<std::string>& paths);

    // Builds the menu; returns the number of command ids used.
    int QueryContextMenu(std::uint32_t indexMenu, std::uint32_t idCmdFirst, std::uint32_t idCmdLast,
                         std::uint32_t flags);
    const std::vector<MenuItem>& menu() const { return menu_; }

    std::int32_t InvokeOffset(std::uint32_t offset, std::uint32_t ownerWindow);
    std::int32_t InvokeVerb(const std::string& verb, std::uint32_t ownerWindow);
    std::int32_t GetCommandString() const { return ORVOMENU_E_INVALIDARG; }
    int lastResult() const { return lastResult_; }

    // The first path, ".zip" when the selection has a folder or several items, then ".P7M".
    std::string DestinationName() const;

    bool allEncrypted() const { return allEncrypted_; }
    bool hasFolder() const { return hasFolder_; }
    int count() const { return count_; }
    const std::string& firstPath() const { return firstPath_; }
    std::int32_t slot(int index) const { return slots_[index]; }

  private:
    void Refuse(const std::string& text);
    int Send(int action);

    std::string firstPath_;
    bool allEncrypted_ = true;
    bool hasFolder_ = false;
    int count_ = 0;
    std::vector<std::string> paths_;
    std::string refusal_;  // non-empty: the selection does not fit
    std::uint32_t ownerWindow_ = 0;
    std::array<std::int32_t, kSlotCount> slots_;
    std::vector<MenuItem> menu_;
    int lastResult_ = ORVOMENU_RESULT_NOTHING;
};

// The action names of the command-line front.
const char* ActionName(int action);
int ActionFromName(const std::string& name);

}  // namespace shellext
