// A middleware for the program's tests until the plugin binding is part of the tree: real CMS
// envelopes made and opened with OpenSSL for the identities of the data folder, private keys
// asked from the key library as the plugin does. It can hold executions until they are aborted,
// to provoke a job that is still running when the user cancels or exits.
#pragma once
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/pipeline/middleware.h"

namespace apptest {

class CmsTestMiddleware : public engine::Middleware {
  public:
    std::int32_t CreateEncryptTask(const std::string& ownIdentity, const std::string& path,
                                   engine::TaskHandle* handle) override;
    std::int32_t AddRecipient(engine::TaskHandle handle, const std::string& identity) override;
    std::int32_t ExecuteTaskToFile(engine::TaskHandle handle,
                                   const std::string& outputPath) override;
    std::int32_t CreateDecryptTask(const std::string& encryptedPath,
                                   engine::TaskHandle* handle) override;
    std::int32_t ExecuteTaskToFileAndReport(engine::TaskHandle handle,
                                            const std::string& outputPath) override;
    std::int32_t AbortTask(engine::TaskHandle handle) override;
    void ReleaseTask(engine::TaskHandle handle) override;
    void ShowError(std::int32_t code) override;

    // Executions wait until their task is aborted (or holding is switched off).
    void SetHold(bool hold);
    int heldNow() const { return held_.load(); }
    int executions() const { return executions_.load(); }
    std::vector<std::int32_t> shownErrors() const;

  private:
    struct Task {
        bool encrypt = false;
        std::string source;
        std::vector<std::string> recipients;
        bool aborted = false;
    };
    std::shared_ptr<Task> Find(engine::TaskHandle handle);
    // Waits while holding is on; false when the task was aborted.
    bool WaitWhileHeld(const std::shared_ptr<Task>& task);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<engine::TaskHandle, std::shared_ptr<Task>> tasks_;
    engine::TaskHandle next_ = 1;
    bool hold_ = false;
    std::atomic<int> held_{0};
    std::atomic<int> executions_{0};
    std::vector<std::int32_t> errors_;
};

}  // namespace apptest
