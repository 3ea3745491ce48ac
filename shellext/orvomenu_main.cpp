// orvomenu: the command-line front of the context menu for file managers that call programs
// from their own menu definitions (Dolphin service menus, Thunar custom actions).
//
//   orvomenu ACTION [--] FILE...   invoke one item of the menu built for FILE...
//   orvomenu --list [--] FILE...   print that menu
//   orvomenu --add-thunar-actions  add the menu to the user's Thunar custom actions
//
// Exit codes: 0 the request reached the program; 1 it did not (not installed, could not be
// started, did not come up in time, refused); 2 usage error or an item the menu of this
// selection does not offer; 3 the selection does not fit a request. Every failure is also shown
// to the user as a desktop notification (a dialog program when there is no notification server)
// and written to standard error.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/conf_file.h"
#include "platform/paths.h"
#include "shellext/desktop_notification.h"
#include "shellext/orvomenu.h"
#include "shellext/thunar_actions.h"

namespace {

constexpr int kExitSent = 0;
constexpr int kExitNotSent = 1;
constexpr int kExitUsage = 2;
constexpr int kExitRefused = 3;

constexpr const char* kNotOfferedText = "所选项目不支持此命令";
constexpr const char* kNotOfferedCaption = "请注意";

int Usage() {
    std::fprintf(stderr,
                 "usage: orvomenu ACTION [--] FILE...\n"
                 "       orvomenu --list [--] FILE...\n"
                 "       orvomenu --add-thunar-actions\n"
                 "ACTION: encrypt-self-here, encrypt-shared-here, encrypt-self-box,\n"
                 "        encrypt-shared-box, decrypt-here, decrypt-box, settings\n");
    return kExitUsage;
}

struct HandlerDeleter {
    void operator()(orvomenu_handler* handler) const { orvomenu_destroy(handler); }
};

void ShowToUser(const char* text, const char* caption, void*) {
    shellext::NotifyUser(text, caption, /*dialogFallback=*/true);
}

constexpr const char* kThunarFile = "Thunar/uca.xml";

int AddThunarActions() {
    std::string actions = shellext::InstalledThunarActions();
    std::vector<std::string> dirs = platform::ConfigSearchDirs();
    if (actions.empty() || dirs.empty()) {
        std::fprintf(stderr, "orvomenu: no installed Thunar actions or no configuration folder\n");
        return kExitNotSent;
    }
    std::string userFile = platform::JoinPath(dirs.front(), kThunarFile);
    std::string systemFile = platform::FindConfigFile(
        kThunarFile, std::vector<std::string>(dirs.begin() + 1, dirs.end()));
    std::string problem = shellext::AddThunarActions(actions, userFile, systemFile);
    if (!problem.empty()) {
        std::fprintf(stderr, "orvomenu: %s\n", problem.c_str());
        return kExitNotSent;
    }
    std::printf("%s\n", userFile.c_str());
    return kExitSent;
}

void PrintMenu(const orvomenu_handler* handler) {
    for (int i = 0; i < orvomenu_item_count(handler); ++i) {
        orvomenu_item item{};
        orvomenu_get_item(handler, i, &item);
        std::printf("%s%u\t%s\t%s\n", item.parent >= 0 ? "  " : "", item.offset,
                    item.is_submenu ? "submenu" : item.action_name, item.label);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage();
    std::string command = argv[1];
    if (command == "--add-thunar-actions")
        return argc == 2 ? AddThunarActions() : Usage();
    std::vector<const char*> files;
    for (int i = 2; i < argc; ++i) {
        if (i == 2 && std::strcmp(argv[i], "--") == 0)
            continue;
        files.push_back(argv[i]);
    }
    const bool list = command == "--list";
    const int action = list ? -1 : orvomenu_action_from_name(command.c_str());
    if (!list && action < 0)
        return Usage();
    if (files.empty() && action != ORVOMENU_ACTION_SETTINGS)
        return Usage();

    orvomenu_set_message_handler(&ShowToUser, nullptr);
    std::unique_ptr<orvomenu_handler, HandlerDeleter> handler(orvomenu_create());
    if (!handler)
        return kExitNotSent;
    orvomenu_initialize(handler.get(), files.data(), static_cast<int>(files.size()));
    orvomenu_query_context_menu(handler.get(), 0, 0, 0x7fff, 0);
    if (list) {
        PrintMenu(handler.get());
        return kExitSent;
    }
    for (int i = 0; i < orvomenu_item_count(handler.get()); ++i) {
        orvomenu_item item{};
        orvomenu_get_item(handler.get(), i, &item);
        if (item.action != action || item.is_submenu)
            continue;
        orvomenu_invoke_offset(handler.get(), item.offset, 0);
        switch (orvomenu_last_result(handler.get())) {
            case ORVOMENU_RESULT_SENT:
                return kExitSent;
            case ORVOMENU_RESULT_REFUSED:
                return kExitRefused;
            default:
                return kExitNotSent;
        }
    }
    orvomenu_show_message(kNotOfferedText, kNotOfferedCaption);
    return kExitUsage;
}
