/* liborvomenu: the file-manager context menu of the encryption program and the delivery of its
 * requests to the running program (started when needed). A small C interface, so that file
 * manager extensions written against any toolkit can use it. Texts are UTF-8. */
#ifndef ORVOMENU_H
#define ORVOMENU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ORVOMENU_API __attribute__((visibility("default")))

/* Result codes keep the values of the shell interfaces the menu was designed for. */
#define ORVOMENU_S_OK ((int32_t)0)
#define ORVOMENU_S_FALSE ((int32_t)1)
#define ORVOMENU_E_FAIL ((int32_t)0x80004005)
#define ORVOMENU_E_INVALIDARG ((int32_t)0x80070057)

/* Flag of orvomenu_query_context_menu: only the default item is wanted (the menu adds none). */
#define ORVOMENU_CMF_DEFAULTONLY 0x1u

/* Initialisation result for selections that cannot be sent: more than 256 items or a path of
 * PATH_MAX bytes or more. The menu is still offered; invoking an item shows why nothing
 * can be done and sends nothing. */
#define ORVOMENU_SELECTION_REFUSED (-88)

/* What invoking an item did (orvomenu_last_result). */
#define ORVOMENU_RESULT_SENT 0 /* the request reached the program */
/* Every result but SENT and NOTHING has shown the user a message saying why. */
#define ORVOMENU_RESULT_START_FAILED 1     /* the program could not be started */
#define ORVOMENU_RESULT_TIMED_OUT (-1)     /* the started program did not come up in time */
#define ORVOMENU_RESULT_NO_WINDOW (-2)     /* the running program did not answer */
#define ORVOMENU_RESULT_DROPPED (-3)       /* the program refused the request */
#define ORVOMENU_RESULT_NOT_INSTALLED (-4) /* no program configured or beside the command */
#define ORVOMENU_RESULT_REFUSED (-88)      /* selection too large (message shown) */
#define ORVOMENU_RESULT_NOTHING 2          /* no request was due (sub-menu, verb, not invoked) */

/* What an item does. */
typedef enum {
    ORVOMENU_ACTION_SUBMENU = 0,
    ORVOMENU_ACTION_ENCRYPT_SELF_HERE = 1,
    ORVOMENU_ACTION_ENCRYPT_SHARED_HERE = 2,
    ORVOMENU_ACTION_ENCRYPT_SELF_BOX = 3,
    ORVOMENU_ACTION_ENCRYPT_SHARED_BOX = 4,
    ORVOMENU_ACTION_DECRYPT_HERE = 5,
    ORVOMENU_ACTION_DECRYPT_BOX = 6,
    ORVOMENU_ACTION_SETTINGS = 7
} orvomenu_action;

typedef struct {
    uint32_t command_id;     /* first command id + offset */
    uint32_t offset;         /* command offset, as passed to orvomenu_invoke_offset */
    int32_t parent;          /* index of the enclosing sub-menu item, -1 at the top level */
    uint32_t position;       /* position in its menu (insertion index + n at the top level) */
    int32_t is_submenu;      /* 1 for the two encryption sub-menus */
    int32_t bitmap;          /* resource number of the item's picture, 0 for none */
    int32_t action;          /* orvomenu_action */
    const char* label;       /* valid while the handler lives */
    const char* action_name; /* "encrypt-self-here", ...; "" for sub-menus */
} orvomenu_item;

typedef struct orvomenu_handler orvomenu_handler;

/* One handler per context-menu use. */
ORVOMENU_API orvomenu_handler* orvomenu_create(void);
ORVOMENU_API void orvomenu_destroy(orvomenu_handler* handler);

/* Takes the selection (full paths, in selection order). 0, or ORVOMENU_SELECTION_REFUSED. */
ORVOMENU_API int orvomenu_initialize(orvomenu_handler* handler, const char* const* paths,
                                     int count);
/* Builds the menu for the selection; returns the number of command ids used (3 or 7, 0 with
 * ORVOMENU_CMF_DEFAULTONLY). */
ORVOMENU_API int orvomenu_query_context_menu(orvomenu_handler* handler, uint32_t index_menu,
                                             uint32_t first_command_id, uint32_t last_command_id,
                                             uint32_t flags);
/* The items of the menu last built, top level and sub-menu entries in menu order. */
ORVOMENU_API int orvomenu_item_count(const orvomenu_handler* handler);
ORVOMENU_API int orvomenu_get_item(const orvomenu_handler* handler, int index, orvomenu_item* item);

/* Invokes an item by its command offset: sends the request (starting the program when needed)
 * and returns ORVOMENU_S_OK, or ORVOMENU_E_FAIL for an offset that is none of the menu's
 * items. */
ORVOMENU_API int32_t orvomenu_invoke_offset(orvomenu_handler* handler, uint32_t offset,
                                            uint32_t owner_window);
/* A command given as a verb text is accepted and ignored. */
ORVOMENU_API int32_t orvomenu_invoke_verb(orvomenu_handler* handler, const char* verb,
                                          uint32_t owner_window);
/* The items have no verbs and no help texts: always ORVOMENU_E_INVALIDARG. */
ORVOMENU_API int32_t orvomenu_get_command_string(orvomenu_handler* handler, uint32_t offset,
                                                 uint32_t type, char* buffer, uint32_t size);
/* What the last invocation did (ORVOMENU_RESULT_*). */
ORVOMENU_API int orvomenu_last_result(const orvomenu_handler* handler);

/* Selection state. */
ORVOMENU_API int orvomenu_selection_count(const orvomenu_handler* handler);
ORVOMENU_API int orvomenu_all_encrypted(const orvomenu_handler* handler);
ORVOMENU_API int orvomenu_has_folder(const orvomenu_handler* handler);
/* The destination name of an encryption: the first path, ".zip" for a folder or several
 * items, then ".P7M". Valid while the handler lives. */
ORVOMENU_API const char* orvomenu_destination_name(const orvomenu_handler* handler);

/* Action names used by the command-line front: "encrypt-self-here", "encrypt-shared-here",
 * "encrypt-self-box", "encrypt-shared-box", "decrypt-here", "decrypt-box", "settings". */
ORVOMENU_API int orvomenu_action_from_name(const char* name); /* -1 when unknown */

/* Receives the messages the user must see (text, caption). By default they go to a desktop
 * dialog program (kdialog, zenity, notify-send, whichever exists) and to standard error; the
 * orvomenu command and the Nautilus module send desktop notifications first. NULL restores the
 * default. Process-wide. */
typedef void (*orvomenu_message_fn)(const char* text, const char* caption, void* context);
ORVOMENU_API void orvomenu_set_message_handler(orvomenu_message_fn handler, void* context);

/* Shows a message through the current message handler. */
ORVOMENU_API void orvomenu_show_message(const char* text, const char* caption);

/* The waits while a started program comes up: tries, sleep after each try, then the wait for
 * its main window, in milliseconds. Defaults 3, 1000, 12000. Process-wide. */
ORVOMENU_API void orvomenu_set_waits(int tries, int try_sleep_ms, int window_wait_ms);

/* Line counting of the automation interface: lines of one file (line feeds + 1; -1 and
 * ORVOMENU_S_FALSE when it cannot be read), and the sum over the .h, .c and .cpp files below a
 * folder. */
ORVOMENU_API int32_t orvomenu_get_file_lines(const char* path, int32_t* lines);
ORVOMENU_API int32_t orvomenu_get_folder_lines(const char* folder, int32_t* lines);

#ifdef __cplusplus
}
#endif

#endif /* ORVOMENU_H */
