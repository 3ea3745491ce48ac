#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shellext/orvomenu.h"

namespace shelltest {

struct HandlerDeleter {
    void operator()(orvomenu_handler* handler) const { orvomenu_destroy(handler); }
};
using Handler = std::unique_ptr<orvomenu_handler, HandlerDeleter>;

// A handler initialised with `paths` and its menu built from command id `firstId`.
Handler MakeHandler(const std::vector<std::string>& paths, unsigned firstId = 100,
                    unsigned index = 0);
std::vector<orvomenu_item> Items(const orvomenu_handler* handler);
// The offset of the item doing `action`; -1 when the menu has none.
int OffsetOf(const orvomenu_handler* handler, int action);

// Records the messages the library shows, for its lifetime; short waits for started programs.
class MessageRecorder {
  public:
    struct Shown {
        std::string text;
        std::string caption;
    };
    MessageRecorder();
    ~MessageRecorder();
    std::vector<Shown> shown();

  private:
    static void Record(const char* text, const char* caption, void* self);
    std::mutex mutex_;
    std::vector<Shown> shown_;
};

}  // namespace shelltest
