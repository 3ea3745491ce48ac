#include "gui/router_port.h"

#include <QCoreApplication>
#include <QEvent>
#include <mutex>
#include <thread>

namespace gui {
namespace {

const QEvent::Type kRoutedMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class RoutedMessageEvent : public QEvent {
  public:
    explicit RoutedMessageEvent(platform::Message message)
        : QEvent(kRoutedMessageEvent), message_(std::move(message)) {}
    const platform::Message& message() const { return message_; }

  private:
    platform::Message message_;
};

}  // namespace

// Lives in the router's table, possibly longer than the port: once detached it only drops.
class RouterPort::Target : public platform::MessageTarget {
  public:
    explicit Target(RouterPort* port) : port_(port) {}

    void Enqueue(platform::Message message) override {
        std::lock_guard lock(mutex_);
        if (port_ == nullptr)
            return;  // the window is going away: the payload dies here
        // Qt takes ownership of the event; events still queued when the port dies are
        // deleted by QObject's destructor together with their payloads.
        QCoreApplication::postEvent(port_, new RoutedMessageEvent(std::move(message)));
    }

    void Detach() {
        std::lock_guard lock(mutex_);
        port_ = nullptr;
    }

  private:
    std::mutex mutex_;
    RouterPort* port_;
};

RouterPort::RouterPort(QObject* parent, Handler handler)
    : QObject(parent), target_(std::make_shared<Target>(this)), handler_(std::move(handler)) {
    id_ = platform::Router::Instance().Register(target_, std::this_thread::get_id());
}

RouterPort::~RouterPort() {
    target_->Detach();
    platform::Router::Instance().Unregister(id_);
}

void RouterPort::customEvent(QEvent* event) {
    if (event->type() != kRoutedMessageEvent)
        return;
    if (handler_)
        handler_(static_cast<RoutedMessageEvent*>(event)->message());
}

}  // namespace gui
