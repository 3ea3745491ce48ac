/*
 * Holds the field-length checks and the equality rules for account blocks and transfer items. An
 * item fits only when its account and its four path texts are within their limits.
 */
#include "ftp/ftp_types.h"

namespace ftp {

bool FitsFields(const FtpAccountBlock& account) {
    return account.accountName.size() <= kAccountNameMax &&
           account.serverAddress.size() <= kServerAddressMax &&
           account.userName.size() <= kUserNameMax && account.password.size() <= kPasswordMax &&
           account.startDirectory.size() <= kStartDirMax;
}

bool FitsFields(const FtpTransferItem& item) {
    return FitsFields(item.account) && item.remoteDirectory.size() <= kRemoteDirMax &&
           item.remoteName.size() <= kRemoteNameMax && item.localDirectory.size() <= kLocalDirMax &&
           item.localName.size() <= kLocalNameMax;
}

bool SameBatchItem(const FtpTransferItem& a, const FtpTransferItem& b) {
    // Expected size and user are part of the key, so the same remote file queued with a different
    // size or by another user counts as a separate item.
    return a.expectedSizeKb == b.expectedSizeKb &&
           a.account.serverAddress == b.account.serverAddress && a.remoteName == b.remoteName &&
           a.remoteDirectory == b.remoteDirectory && a.account.userName == b.account.userName;
}

bool SameDeleteItem(const FtpTransferItem& a, const FtpTransferItem& b) {
    // User and size are not compared, so the same path on the same server matches whichever
    // account queued it.
    return a.account.serverAddress == b.account.serverAddress && a.remoteName == b.remoteName &&
           a.remoteDirectory == b.remoteDirectory;
}

}  // namespace ftp
