#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ftp/ftp_messages.h"
#include "ftp/ftp_state.h"
#include "tests/ftp/session_fixture.h"

namespace ftptest {

// A started session against a real server, with helpers that wait for its answers.
struct LiveSession : SessionUnderTest {
    bool Login(std::uint16_t port, const ftp::FtpAccountBlock& account) {
        session.SetPort(port);
        if (session.SetAccount(account) != 1)
            return false;
        session.Start();
        return log->WaitForText(ftp::kWmFtpNotice, "初始化完毕，等待命令", 8000) &&
               session.LoggedIn();
    }

    // Fetches the listing of the current remote directory.
    std::unique_ptr<ftp::RemoteList> Refresh() {
        state->Clear();
        session.RequestRefresh();
        if (!state->WaitFor(
                [](const platform::Message& m) { return m.msg == ftp::kWmFtpListReady; }, 8000)) {
            return nullptr;
        }
        return state->LatestList();
    }

    // Queues the items (one batch request each) and waits until every request was served.
    bool RunBatch(const std::vector<std::shared_ptr<ftp::FtpTransferItem>>& items) {
        progress->Clear();
        batchDone.ResetEvent();
        for (const auto& item : items)
            session.QueueTransfer(item, 1);
        return progress->WaitForCount(ftp::kWmFtpProgress, ftp::kProgressBatchFinished,
                                      static_cast<int>(items.size()), 30000);
    }
};

inline std::shared_ptr<ftp::FtpTransferItem> MakeItem(ftp::TransferDirection direction,
                                                      const std::string& localDir,
                                                      const std::string& name, bool directory,
                                                      std::uint64_t sizeKb = 0) {
    auto item = std::make_shared<ftp::FtpTransferItem>();
    item->direction = direction;
    item->localDirectory = localDir;
    item->localName = name;
    item->remoteName = name;
    item->isDirectory = directory;
    item->expectedSizeKb = sizeKb;
    return item;
}

}  // namespace ftptest
