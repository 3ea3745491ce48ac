/*
 * Holds the program's one AppContext, made on first use as a function-local static.
 */
#include "panes/files/app_context.h"

namespace panes {

AppContext& TheAppContext() {
    static AppContext context;
    return context;
}

}  // namespace panes
