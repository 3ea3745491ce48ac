#pragma once
#include <QObject>
#include <QThread>
#include <functional>
#include <memory>

#include "shares/credentials.h"
#include "shares/share_session.h"

namespace shares {

// Runs share calls on a thread of its own, so that a slow or silent server never holds up the
// window: the session (one libsmbclient context) lives and is used only on that thread, and its
// bounded waits end every call within seconds. Results come back on the thread that owns the
// worker, in the order the calls were made.
class ShareWorker : public QObject {
  public:
    // What a call gives back: run on the owner's thread once the call is done.
    using Continuation = std::function<void()>;
    using Call = std::function<Continuation(ShareSession& session)>;

    explicit ShareWorker(QObject* parent = nullptr);
    // Waits for the call under way (bounded by the session's waits) and ends the thread.
    ~ShareWorker() override;
    ShareWorker(const ShareWorker&) = delete;
    ShareWorker& operator=(const ShareWorker&) = delete;

    // Calls from here on use a new session with `login`.
    void UseLogin(const Credentials& login);
    // Queues `call`; its continuation runs on the owner's thread unless the worker is gone.
    void Run(Call call);
    // Calls queued or running.
    int Pending() const { return pending_; }

    // The waits of the sessions this worker opens.
    static SessionOptions Options();

  private:
    struct State;

    QThread thread_;
    QObject* context_ = nullptr;  // lives on thread_
    std::shared_ptr<State> state_;
    int pending_ = 0;
};

}  // namespace shares
