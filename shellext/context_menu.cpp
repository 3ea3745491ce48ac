/*
 * Builds the encryption context menu for a selection of paths and carries out its items.
 * Initialize scans the selection once: trailing slashes are dropped, it notes whether every path
 * is already encrypted and whether any is a folder, and it stores a refusal text when the
 * selection is too large or a path too long. QueryContextMenu then builds either three
 * decrypt-and-settings items or two encrypt sub-menus plus settings, recording in slots_ the
 * command offset of each slot. InvokeOffset maps an offset back through slots_ to kSlotActions,
 * and Send hands the selection on, showing the refusal instead for anything but settings. The
 * calls are meant to run in that order.
 */
#include "shellext/context_menu.h"

#include "platform/paths.h"
#include "shellext/shell_message.h"

namespace shellext {
namespace {

constexpr int kBitmapEncrypt = 216;
constexpr int kBitmapDecrypt = 217;
constexpr int kBitmapSettings = 218;

constexpr const char* kDecryptHereLabel = "解密到当前位置";
constexpr const char* kDecryptBoxLabel = "解密到解密箱";
constexpr const char* kSettingsLabel = "加解密设置";
constexpr const char* kEncryptHereLabel = "加密到当前位置";
constexpr const char* kEncryptBoxLabel = "加密到加密箱";
constexpr const char* kSelfOnlyLabel = "只允许自己解密";
constexpr const char* kSharedLabel = "可允许多人解密";

struct ActionNameEntry {
    int action;
    const char* name;
};

// Read in both directions: ActionName looks up by action, ActionFromName by name.
constexpr ActionNameEntry kActionNames[] = {
    {ORVOMENU_ACTION_ENCRYPT_SELF_HERE, "encrypt-self-here"},
    {ORVOMENU_ACTION_ENCRYPT_SHARED_HERE, "encrypt-shared-here"},
    {ORVOMENU_ACTION_ENCRYPT_SELF_BOX, "encrypt-self-box"},
    {ORVOMENU_ACTION_ENCRYPT_SHARED_BOX, "encrypt-shared-box"},
    {ORVOMENU_ACTION_DECRYPT_HERE, "decrypt-here"},
    {ORVOMENU_ACTION_DECRYPT_BOX, "decrypt-box"},
    {ORVOMENU_ACTION_SETTINGS, "settings"},
};

// What each slot does when invoked: S0 and S3 are the sub-menus.
constexpr int kSlotActions[kSlotCount] = {
    ORVOMENU_ACTION_SUBMENU,
    ORVOMENU_ACTION_ENCRYPT_SELF_HERE,
    ORVOMENU_ACTION_ENCRYPT_SHARED_HERE,
    ORVOMENU_ACTION_SUBMENU,
    ORVOMENU_ACTION_ENCRYPT_SELF_BOX,
    ORVOMENU_ACTION_ENCRYPT_SHARED_BOX,
    ORVOMENU_ACTION_DECRYPT_HERE,
    ORVOMENU_ACTION_DECRYPT_BOX,
    ORVOMENU_ACTION_SETTINGS,
};

}  // namespace

// An action not in the table gives an empty name.
const char* ActionName(int action) {
    for (const auto& entry : kActionNames) {
        if (entry.action == action)
            return entry.name;
    }
    return "";
}

// A name not in the table gives -1.
int ActionFromName(const std::string& name) {
    for (const auto& entry : kActionNames) {
        if (name == entry.name)
            return entry.action;
    }
    return -1;
}

CCountLines::CCountLines() {
    // -1 marks a slot with no menu item; QueryContextMenu sets the slots it uses.
    slots_.fill(-1);
}

// Every field is reset first, so a handler can take a new selection.
int CCountLines::Initialize(const std::vector<std::string>& paths) {
    firstPath_.clear();
    allEncrypted_ = true;
    hasFolder_ = false;
    paths_.clear();
    refusal_.clear();
    // The count is of the paths as given, duplicates included.
    count_ = static_cast<int>(paths.size());
    if (paths.empty())
        return 0;
    // A trailing slash is dropped here so the destination name does not end in one: "/a/dir/"
    // becomes "/a/dir".
    firstPath_ = platform::WithoutTrailingSlash(paths[0]);
    for (const auto& original : paths) {
        std::string path = platform::WithoutTrailingSlash(original);
        if (!platform::EndsWithP7m(path))
            allEncrypted_ = false;
        if (!hasFolder_ && platform::IsFolder(path))
            hasFolder_ = true;
        // Only the first path that is too long is named in the refusal.
        if (refusal_.empty() && path.size() >= kMaxPathBytes)
            refusal_ = std::string(kPathTooLongText) + path;
        paths_.push_back(std::move(path));
    }
    // Too many items replaces any path-too-long text, so that message wins.
    if (count_ > kMaxSelection)
        refusal_ = kTooManyItemsText;
    // Paths are kept even when refused; the refusal is shown only when an item is invoked.
    return refusal_.empty() ? 0 : ORVOMENU_SELECTION_REFUSED;
}

int CCountLines::QueryContextMenu(std::uint32_t indexMenu, std::uint32_t idCmdFirst,
                                  std::uint32_t /*idCmdLast*/, std::uint32_t flags) {
    menu_.clear();
    // A query for the default item only adds nothing and uses no ids.
    if (flags & ORVOMENU_CMF_DEFAULTONLY)
        return 0;
    // Each item's command id is idCmdFirst plus its offset, and slots_ records the offset for
    // InvokeOffset. The returned index into menu_ serves as the parent of sub-menu children.
    auto add = [&](const char* label, std::uint32_t offset, int slot, int bitmap, int parent,
                   std::uint32_t position, bool submenu) {
        MenuItem item;
        item.label = label;
        item.offset = offset;
        item.commandId = idCmdFirst + offset;
        item.slot = slot;
        item.bitmap = bitmap;
        item.parent = parent;
        item.position = position;
        item.submenu = submenu;
        item.action = kSlotActions[slot];
        slots_[slot] = static_cast<std::int32_t>(offset);
        menu_.push_back(item);
        return static_cast<int>(menu_.size()) - 1;
    };
    if (allEncrypted_) {
        // Offsets 0, 1 and 2 are used, so three command ids are reported.
        add(kDecryptHereLabel, 0, 6, kBitmapDecrypt, -1, indexMenu, false);
        add(kDecryptBoxLabel, 1, 7, kBitmapDecrypt, -1, indexMenu + 1, false);
        add(kSettingsLabel, 2, 8, kBitmapSettings, -1, indexMenu + 2, false);
        return 3;
    }
    // Children take the lower offsets (0 and 1, then 3 and 4), their sub-menus 2 and 5, and
    // settings 6, so offsets 0 to 6 give the count of 7.
    int here = add(kEncryptHereLabel, 2, 0, kBitmapEncrypt, -1, indexMenu, true);
    add(kSelfOnlyLabel, 0, 1, 0, here, 0, false);
    add(kSharedLabel, 1, 2, 0, here, 1, false);
    int box = add(kEncryptBoxLabel, 5, 3, kBitmapEncrypt, -1, indexMenu + 1, true);
    add(kSelfOnlyLabel, 3, 4, 0, box, 0, false);
    add(kSharedLabel, 4, 5, 0, box, 1, false);
    add(kSettingsLabel, 6, 8, kBitmapSettings, -1, indexMenu + 2, false);
    return 7;
}

std::string CCountLines::DestinationName() const {
    std::string name = firstPath_;
    // Example: one file "/a/b.txt" gives "/a/b.txt.P7M"; two files, or the folder "/a/d", give
    // "/a/b.txt.zip.P7M" or "/a/d.zip.P7M".
    if (hasFolder_ || count_ > 1)
        name += ".zip";
    return name + ".P7M";
}

// The verb is not read; nothing is sent and success is reported.
std::int32_t CCountLines::InvokeVerb(const std::string& /*verb*/, std::uint32_t ownerWindow) {
    ownerWindow_ = ownerWindow;
    lastResult_ = ORVOMENU_RESULT_NOTHING;
    return ORVOMENU_S_OK;
}

std::int32_t CCountLines::InvokeOffset(std::uint32_t offset, std::uint32_t ownerWindow) {
    ownerWindow_ = ownerWindow;
    lastResult_ = ORVOMENU_RESULT_NOTHING;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        // A slot the menu never assigned (-1) matches no command, whatever the offset.
        if (slots_[slot] < 0 || static_cast<std::uint32_t>(slots_[slot]) != offset)
            continue;
        // A sub-menu's own offset is accepted without sending anything.
        if (kSlotActions[slot] != ORVOMENU_ACTION_SUBMENU)
            lastResult_ = Send(kSlotActions[slot]);
        return ORVOMENU_S_OK;
    }
    // An offset matching no assigned slot is reported as a failure.
    return ORVOMENU_E_FAIL;
}

void CCountLines::Refuse(const std::string& text) {
    ShowShellMessage(text, kRefusedCaption);
}

int CCountLines::Send(int action) {
    // Settings works even for a refused selection, since it sends no paths.
    if (action != ORVOMENU_ACTION_SETTINGS && !refusal_.empty()) {
        Refuse(refusal_);
        return ORVOMENU_RESULT_REFUSED;
    }
    Selection selection;
    selection.ownerWindow = ownerWindow_;
    selection.hasFolder = hasFolder_;
    selection.paths = paths_;
    // An action that no case below handles keeps NoWindow.
    SendOutcome outcome = SendOutcome::NoWindow;
    switch (action) {
        case ORVOMENU_ACTION_ENCRYPT_SELF_HERE:
            outcome = SendEncryptSelfOnly(selection, DestinationName(), Place::Current);
            break;
        case ORVOMENU_ACTION_ENCRYPT_SHARED_HERE:
            outcome = SendEncryptShared(selection, DestinationName(), Place::Current);
            break;
        case ORVOMENU_ACTION_ENCRYPT_SELF_BOX:
            outcome = SendEncryptSelfOnly(selection, DestinationName(), Place::Box);
            break;
        case ORVOMENU_ACTION_ENCRYPT_SHARED_BOX:
            outcome = SendEncryptShared(selection, DestinationName(), Place::Box);
            break;
        case ORVOMENU_ACTION_DECRYPT_HERE:
            // Decryption is given an empty destination name.
            outcome = SendDecrypt(selection, "", Place::Current);
            break;
        case ORVOMENU_ACTION_DECRYPT_BOX:
            outcome = SendDecrypt(selection, "", Place::Box);
            break;
        case ORVOMENU_ACTION_SETTINGS:
            outcome = EncryptDecryptSetup(ownerWindow_);
            break;
    }
    // Each outcome goes to ReportUndelivered before it is mapped to a result.
    ReportUndelivered(outcome);
    switch (outcome) {
        case SendOutcome::Sent:
            return ORVOMENU_RESULT_SENT;
        case SendOutcome::NotInstalled:
            return ORVOMENU_RESULT_NOT_INSTALLED;
        case SendOutcome::StartFailed:
            return ORVOMENU_RESULT_START_FAILED;
        case SendOutcome::TimedOut:
            return ORVOMENU_RESULT_TIMED_OUT;
        case SendOutcome::NoWindow:
            return ORVOMENU_RESULT_NO_WINDOW;
        // Dropped falls through to the final return.
        case SendOutcome::Dropped:
            break;
    }
    return ORVOMENU_RESULT_DROPPED;
}

}  // namespace shellext
