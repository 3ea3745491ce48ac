/*
 * Turns a ConfigStore into the exact text LoadConfig reads and saves that text atomically.
 * ConfigText emits the four sections under <main> through LineWriter, one element per line with
 * tab indentation and escaped values, in the order the loader searches for them. SaveConfig
 * resolves the path, keeps an unreadable earlier file aside first when the last load asked for it,
 * moves FTP passwords to the password keeper where it can, and hands the bytes to
 * ReplaceFileAtomically.
 */
#include <string>

#include "platform/paths.h"
#include "store/atomic_file.h"
#include "store/config_store.h"
#include "store/ftp_password_keeper.h"
#include "store/markup_text.h"
#include "store/value_text.h"

namespace store {
namespace {

// Builds the file line by line: tabs, text, line feed; the last line gets no line feed.
class LineWriter {
  public:
    void Line(int tabs, std::string_view text) {
        // tabs is cast to size_t, so it must not be negative.
        out_.append(static_cast<size_t>(tabs), '\t');
        out_ += text;
        out_ += '\n';
    }
    // <name>value</name>; the value is escaped.
    void Element(int tabs, std::string_view name, std::string_view value) {
        Line(tabs, "<" + std::string(name) + ">" + EscapeMarkupText(value) + "</" +
                       std::string(name) + ">");
    }
    void Integer(int tabs, std::string_view name, int32_t value) {
        Element(tabs, name, std::to_string(value));
    }
    // Moves the buffer out, so the writer is empty afterwards and serves one document; the closing
    // line gets no trailing newline.
    std::string Finish(std::string_view lastLine) {
        out_ += lastLine;
        return std::move(out_);
    }

  private:
    std::string out_;
};

}  // namespace

std::string ConfigStore::ConfigText() const {
    LineWriter w;
    w.Line(0, "<main>");
    w.Line(1, "<latelyLinkMan>");
    for (const RecentRecipient& recent : latelyLinkMan) {
        w.Line(2, "<LinkMan>");
        w.Element(3, "ID", recent.ID);
        w.Element(3, "Accountname", recent.Accountname);
        w.Line(2, "</LinkMan>");
    }
    w.Line(1, "</latelyLinkMan>");
    w.Line(1, "<GroupLinkMan>");
    for (const auto& [name, contacts] : GroupLinkMan) {
        // The group name goes into an attribute and is escaped with the same routine as element
        // text.
        w.Line(2, "<Group name=\"" + EscapeMarkupText(name) + "\">");
        for (const Contact& contact : contacts) {
            w.Line(3, "<LinkMan>");
            w.Element(4, "LinkManname", contact.LinkManname);
            w.Element(4, "Accountname", contact.Accountname);
            w.Line(3, "</LinkMan>");
        }
        w.Line(2, "</Group>");
    }
    w.Line(1, "</GroupLinkMan>");
    w.Line(1, "<EncryptDecryptSetup>");
    // Only a false FirstRun is written; a true one leaves the element out.
    if (!FirstRun)
        w.Element(2, "FirstRun", TrueFalseText(false));
    w.Integer(2, "MainUIStyle", MainUIStyle);
    w.Element(2, "SelfAddress", SelfAddress);
    w.Element(2, "EncryptDir", EncryptDir);
    // Any nonzero value is written as 1, so a stored 2 reads back as 1.
    w.Element(2, "EncryptRule", OneZeroText(EncryptRule != 0));
    w.Element(2, "DeleteFileAfterEncrypt", OneZeroText(DeleteFileAfterEncrypt != 0));
    w.Element(2, "EncryptDirFromShell", OneZeroText(EncryptDirFromShell != 0));
    w.Element(2, "DecryptDir", DecryptDir);
    w.Element(2, "DecryptDirFromShell", OneZeroText(DecryptDirFromShell != 0));
    w.Element(2, "OpenAfterDecrypt", TrueFalseText(OpenAfterDecrypt));
    w.Element(2, "InputPwdDecrypt", TrueFalseText(InputPwdDecrypt));
    if (!TokenModule.empty())
        w.Element(2, "TokenModule", TokenModule);
    w.Integer(2, "UnInstallPrivateKeyTime", UnInstallPrivateKeyTime);
    w.Element(2, "OnlyDisplayP7MFile", OneZeroText(OnlyDisplayP7MFile));
    w.Element(2, "MouseDropSetup", OneZeroText(MouseDropSetup));
    w.Integer(2, "MainFrmWidth", MainFrmWidth);
    w.Integer(2, "MainFrmHeight", MainFrmHeight);
    w.Integer(2, "LeftViewWidth", LeftViewWidth);
    w.Integer(2, "LeftViewHeight", LeftViewHeight);
    w.Integer(2, "TreeOfLeftViewWidth", TreeOfLeftViewWidth);
    w.Integer(2, "TreeOfLeftViewHeight", TreeOfLeftViewHeight);
    w.Integer(2, "ListOfLeftViewWidth", ListOfLeftViewWidth);
    w.Integer(2, "ListOfLeftViewHeight", ListOfLeftViewHeight);
    w.Integer(2, "RightViewWidth", RightViewWidth);
    w.Integer(2, "RightViewHeight", RightViewHeight);
    if (!SharePaths.empty()) {
        std::string joined;
        // At most kMaxSharePaths entries are joined, the same limit the loader applies; worked
        // case: {"a","b"} gives "a|b".
        for (std::size_t i = 0; i < SharePaths.size() && i < kMaxSharePaths; ++i)
            joined += (i == 0 ? "" : "|") + SharePaths[i];
        w.Element(2, "SharePaths", joined);
    }
    w.Line(1, "</EncryptDecryptSetup>");
    w.Line(1, "<FtpAccount>");
    for (const FtpAccountEntry& account : FtpAccount) {
        w.Line(2, "<Account>");
        w.Element(3, "ID", account.ID);
        w.Element(3, "Accountname", account.Accountname);
        w.Element(3, "AccountAddress", account.AccountAddress);
        w.Element(3, "AccountPort", account.AccountPort);
        w.Element(3, "UserName", account.UserName);
        w.Element(3, "PassWord", account.PassWord);
        w.Element(3, "anonymity", TrueFalseText(account.anonymity));
        w.Line(2, "</Account>");
    }
    w.Line(1, "</FtpAccount>");
    return w.Finish("</main>");
}

int ConfigStore::SaveConfig() const {
    platform::EnsureDataDirectory();
    std::string path = DataFilePath(kConfigFileName);
    // When the data directory is unknown now, the path of the last load is used.
    if (path.empty())
        path = loadedPath;
    if (path.empty())
        return kStoreFailed;
    // The keep-aside runs before any write, so the unread file is never overwritten; if it fails,
    // nothing is written. Clearing the flag, which is mutable because SaveConfig is const, stops
    // later saves from making further copies.
    if (keepUnreadFile) {
        if (!KeepFileAside(path, ".unreadable"))
            return kStoreFailed;
        keepUnreadFile = false;
    }
    // Passwords the keeper holds are written empty; the others stay in this 0600 file.
    if (auto keeper = CurrentFtpPasswordKeeper()) {
        // Works on a copy, so the in-memory store keeps its passwords while the file gets empty
        // ones; an account whose Keep fails keeps its password in the file.
        ConfigStore written = *this;
        for (FtpAccountEntry& account : written.FtpAccount) {
            if (!account.PassWord.empty() && !account.anonymity && !account.UserName.empty() &&
                keeper->Keep(account))
                account.PassWord.clear();
        }
        return ReplaceFileAtomically(path, written.ConfigText()) ? kStoreOk : kStoreFailed;
    }
    return ReplaceFileAtomically(path, ConfigText()) ? kStoreOk : kStoreFailed;
}

}  // namespace store
