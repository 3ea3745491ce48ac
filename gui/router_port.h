#pragma once
#include <QObject>
#include <functional>
#include <memory>

#include "platform/router.h"

namespace gui {

// A window's entry in the message router. Messages posted from any thread are queued as Qt
// events to this object and handled on the thread that owns it (the user-interface thread).
// Destroying the port unregisters the id: later posts fail and free their payloads, and
// messages still queued are dropped with the object.
class RouterPort : public QObject {
  public:
    using Handler = std::function<void(const platform::Message&)>;

    RouterPort(QObject* parent, Handler handler);
    ~RouterPort() override;
    RouterPort(const RouterPort&) = delete;
    RouterPort& operator=(const RouterPort&) = delete;

    platform::WindowId id() const { return id_; }

  protected:
    void customEvent(QEvent* event) override;

  private:
    class Target;
    std::shared_ptr<Target> target_;
    platform::WindowId id_ = 0;
    Handler handler_;
};

}  // namespace gui
