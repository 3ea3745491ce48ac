#include "shares/ui/share_worker.h"

#include <QPointer>

namespace shares {

// Touched only on the worker thread.
struct ShareWorker::State {
    Credentials login;
    std::unique_ptr<ShareSession> session;

    ShareSession& Session() {
        if (!session)
            session = std::make_unique<ShareSession>(login, Options());
        return *session;
    }
};

SessionOptions ShareWorker::Options() {
    SessionOptions options;
    // The window waits at most a few seconds for a dead or silent address.
    options.connectTimeoutMs = 3000;
    options.requestTimeoutMs = 5000;
    return options;
}

ShareWorker::ShareWorker(QObject* parent) : QObject(parent), state_(std::make_shared<State>()) {
    thread_.setObjectName(QStringLiteral("share worker"));
    context_ = new QObject;  // deleted in the destructor, after the thread has ended
    context_->moveToThread(&thread_);
    thread_.start();
}

ShareWorker::~ShareWorker() {
    // The session goes on the thread that used it.
    QMetaObject::invokeMethod(
        context_, [state = state_] { state->session.reset(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    delete context_;
}

void ShareWorker::UseLogin(const Credentials& login) {
    QMetaObject::invokeMethod(
        context_,
        [state = state_, login] {
            state->session.reset();
            state->login = login;
        },
        Qt::QueuedConnection);
}

void ShareWorker::Run(Call call) {
    ++pending_;
    QPointer<ShareWorker> owner(this);
    QMetaObject::invokeMethod(
        context_,
        [state = state_, owner, call = std::move(call), self = this] {
            Continuation done = call(state->Session());
            // The owner waits for this thread in its destructor, so it is alive here; the
            // posted continuation is dropped with it when it goes before running.
            QMetaObject::invokeMethod(
                self,
                [owner, done = std::move(done)] {
                    if (!owner)
                        return;
                    --owner->pending_;
                    if (done)
                        done();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

}  // namespace shares
