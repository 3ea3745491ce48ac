// The FTP mode of the right pane as the main window wires it: the bar with its own session, the
// remote list as the session's state sink and the status line as its log sink, which forwards
// the session's states and link failures to the bar and the list. The servers are real:
// pyftpdlib with a user and a password, vsftpd with anonymous logins (root only).
#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include "app/status_line.h"
#include "panes/ftp/ftp_list_view.h"
#include "panes/ftp/ftp_server_dlg.h"
#include "store/config_store.h"
#include "tests/app/app_test_support.h"
#include "tests/ftp/ftp_peers.h"

// Starts the peer in a test body, skipping or failing the test when it cannot run.
#define START_PEER_OR_SKIP(peer)           \
    do {                                   \
        std::string why_;                  \
        switch (StartServer(peer, why_)) { \
            case Started::Skip:            \
                GTEST_SKIP() << why_;      \
            case Started::Fail:            \
                FAIL() << why_;            \
            case Started::Yes:             \
                break;                     \
        }                                  \
    } while (0)

namespace ftppane {

using namespace std::chrono_literals;

inline constexpr const char* kUser = "alice";
inline constexpr const char* kSecret = "ftp-secret";

enum class Peer { Pyftpd, Vsftpd };

// One running server and where the tests put files for it.
struct Server {
    Peer peer = Peer::Pyftpd;
    ftptest::PyftpdServer pyftpd;
    ftptest::VsftpdServer vsftpd;
    std::filesystem::path folder;  // the folder the account starts in
    std::string address;           // the account's address text
    std::uint16_t port = 0;
    bool anonymous = false;

    // Writes a file below `folder` (creating its folders) that the server may change.
    void Put(const std::string& relative, const std::string& content) const;
    void MakeFolder(const std::string& relative) const;
    void Kill();
};

class FtpPaneTest : public apptest::AppTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    enum class Started { Yes, Skip, Fail };
    // Starts the peer; Skip when it cannot run here (never under CI), Fail when it did not
    // start. `why` says why not.
    Started StartServer(Peer peer, std::string& why);
    // Saves an account for the running server; its id.
    std::string SaveAccount(const std::string& name, const std::string& password = kSecret);
    // Makes the bar, the list and the status line.
    void MakePane();
    // Chooses the account by name and presses "连接"; true once the bar shows the connected
    // layout and the first listing arrived.
    bool ConnectTo(const std::string& accountName);
    // Pumps until the list shows exactly these names (in any order).
    bool WaitForNames(std::vector<std::string> names, std::chrono::milliseconds timeout = 10s);
    std::vector<std::string> Names() const;
    void Select(const std::vector<std::string>& names);
    void PressKey(int key);
    int CountBoxes(const std::string& text) const;

    Server server_;
    std::unique_ptr<app::StatusLine> status_;
    std::unique_ptr<panes::CFtpServerDlg> bar_;
    std::unique_ptr<panes::CFtpListView> view_;
};

}  // namespace ftppane
