/*
 * Loads the configuration file into a ConfigStore. LoadConfig resets the store, resolves the path
 * in the data directory and calls ReadConfigFile. ReadConfigFile walks the fixed sections under
 * <main> (latelyLinkMan, GroupLinkMan, EncryptDecryptSetup, FtpAccount) in order, stepping into
 * each and back out so the next search looks among the siblings that follow. The section loaders
 * fill the store's fields, convert settings with the value-text helpers and cut long texts to
 * kMaxFieldText bytes. FTP passwords left empty in the file are fetched from the current password
 * keeper when there is one.
 */
#include <sys/stat.h>

#include <optional>

#include "platform/paths.h"
#include "platform/text_codec.h"
#include "store/config_store.h"
#include "store/ftp_password_keeper.h"
#include "store/markup_stl.h"
#include "store/value_text.h"

namespace store {
namespace {

// Text of the named child of the current element; empty when there is none (a missing child
// never yields the text of the child found before it).
std::string ChildText(CMarkupSTL& xml, const char* name) {
    return xml.FindChildElement(name) ? xml.GetChildText() : std::string();
}

// Text of the next sibling of that name, searched after the last element found; nullopt when
// there is none, so the setting keeps its default.
std::optional<std::string> SettingText(CMarkupSTL& xml, const char* name) {
    if (!xml.FindElement(name))
        return std::nullopt;
    return xml.GetElementText();
}

void LoadRecentList(CMarkupSTL& xml, ConfigStore& store) {
    // Entries are taken as found, IDs included; the 128 limit is applied only when
    // AddRecentRecipient adds an entry.
    while (xml.FindElement("LinkMan")) {
        RecentRecipient recent;
        recent.ID = ChildText(xml, "ID");
        recent.Accountname = ChildText(xml, "Accountname");
        store.latelyLinkMan.push_back(std::move(recent));
    }
}

void LoadGroups(CMarkupSTL& xml, ConfigStore& store) {
    while (xml.FindElement("Group")) {
        const std::string name = xml.GetAttribute("name");
        std::vector<Contact> contacts;
        xml.EnterElement();
        while (xml.FindElement("LinkMan")) {
            Contact contact;
            contact.LinkManname = ChildText(xml, "LinkManname");
            contact.Accountname = ChildText(xml, "Accountname");
            contacts.push_back(std::move(contact));
        }
        xml.LeaveElement();
        // A second group with the same name replaces the contacts of the first.
        store.GroupLinkMan[name] = std::move(contacts);
    }
}

void LoadSettings(CMarkupSTL& xml, ConfigStore& store) {
    auto flag = [&xml](const char* name, bool& field) {
        if (auto text = SettingText(xml, name))
            field = TrueFalseFromText(*text);
    };
    // The field may be bool or int32_t; either way it receives 1 or 0.
    auto oneZero = [&xml](const char* name, auto& field) {
        if (auto text = SettingText(xml, name))
            field = OneZeroFromText(*text) ? 1 : 0;
    };
    auto integer = [&xml](const char* name, int32_t& field) {
        if (auto text = SettingText(xml, name))
            field = LeadingInteger(*text);
    };
    auto fieldText = [&xml](const char* name, std::string& field) {
        if (auto text = SettingText(xml, name))
            field = platform::TruncateUtf8(*text, kMaxFieldText);
    };
    // These calls follow the order in which ConfigText writes the settings, because each search
    // starts after the last element found; a new setting must take the same place in both.
    flag("FirstRun", store.FirstRun);
    integer("MainUIStyle", store.MainUIStyle);
    fieldText("SelfAddress", store.SelfAddress);
    fieldText("EncryptDir", store.EncryptDir);
    oneZero("EncryptRule", store.EncryptRule);
    oneZero("DeleteFileAfterEncrypt", store.DeleteFileAfterEncrypt);
    oneZero("EncryptDirFromShell", store.EncryptDirFromShell);
    fieldText("DecryptDir", store.DecryptDir);
    oneZero("DecryptDirFromShell", store.DecryptDirFromShell);
    flag("OpenAfterDecrypt", store.OpenAfterDecrypt);
    flag("InputPwdDecrypt", store.InputPwdDecrypt);
    fieldText("TokenModule", store.TokenModule);
    integer("UnInstallPrivateKeyTime", store.UnInstallPrivateKeyTime);
    oneZero("OnlyDisplayP7MFile", store.OnlyDisplayP7MFile);
    oneZero("MouseDropSetup", store.MouseDropSetup);
    integer("MainFrmWidth", store.MainFrmWidth);
    integer("MainFrmHeight", store.MainFrmHeight);
    integer("LeftViewWidth", store.LeftViewWidth);
    integer("LeftViewHeight", store.LeftViewHeight);
    integer("TreeOfLeftViewWidth", store.TreeOfLeftViewWidth);
    integer("TreeOfLeftViewHeight", store.TreeOfLeftViewHeight);
    integer("ListOfLeftViewWidth", store.ListOfLeftViewWidth);
    integer("ListOfLeftViewHeight", store.ListOfLeftViewHeight);
    integer("RightViewWidth", store.RightViewWidth);
    integer("RightViewHeight", store.RightViewHeight);
    if (auto text = SettingText(xml, "SharePaths")) {
        std::size_t start = 0;
        // Worked case: "a||b" gives "a" and "b", because empty pieces are skipped; an empty text
        // ends after one pass with nothing added. Splitting stops once kMaxSharePaths entries are
        // held.
        while (start <= text->size() && store.SharePaths.size() < kMaxSharePaths) {
            std::size_t end = text->find('|', start);
            if (end == std::string::npos)
                end = text->size();
            if (end > start)
                store.SharePaths.push_back(
                    platform::TruncateUtf8(text->substr(start, end - start), kMaxFieldText));
            // After the last piece, end equals the size, so start passes the size and the loop
            // ends.
            start = end + 1;
        }
    }
}

void LoadFtpAccounts(CMarkupSTL& xml, ConfigStore& store) {
    while (xml.FindElement("Account")) {
        FtpAccountEntry entry;
        entry.ID = ChildText(xml, "ID");
        entry.Accountname = ChildText(xml, "Accountname");
        entry.AccountAddress = ChildText(xml, "AccountAddress");
        entry.AccountPort = ChildText(xml, "AccountPort");
        entry.UserName = ChildText(xml, "UserName");
        entry.PassWord = ChildText(xml, "PassWord");
        entry.anonymity = TrueFalseFromText(ChildText(xml, "anonymity"));
        // A password saved to the keyring is kept empty in the file; an older file's password
        // in clear is used as it is (the next save moves it).
        if (entry.PassWord.empty() && !entry.anonymity && !entry.UserName.empty()) {
            // Only a named, non-anonymous account with an empty stored password asks the keeper; a
            // failed recall leaves the password empty.
            if (auto keeper = CurrentFtpPasswordKeeper()) {
                if (auto kept = keeper->Recall(entry))
                    entry.PassWord = std::move(*kept);
            }
        }
        store.FtpAccount.push_back(std::move(entry));
    }
}

// Finds the section among the siblings and steps into it.
bool EnterSection(CMarkupSTL& xml, const char* name) {
    return xml.FindElement(name) && xml.EnterElement();
}

}  // namespace

std::string DataFilePath(const char* name) {
    // An unknown data directory gives an empty path, which ReadConfigFile treats as a failed load
    // and SaveConfig replaces with loadedPath.
    const std::string dir = platform::DataDirectory();
    return dir.empty() ? std::string() : platform::JoinPath(dir, name);
}

// Starting from a default-constructed store means nothing from an earlier load survives a failed
// one.
int ConfigStore::LoadConfig() {
    *this = ConfigStore();
    loadedPath = DataFilePath(kConfigFileName);
    const int result = ReadConfigFile();
    struct stat st {};
    // lstat counts anything at the path, even a file that could not be opened, so that file is
    // kept aside before the next save overwrites it.
    keepUnreadFile =
        result != kStoreOk && !loadedPath.empty() && lstat(loadedPath.c_str(), &st) == 0;
    return result;
}

int ConfigStore::ReadConfigFile() {
    CMarkupSTL xml;
    if (loadedPath.empty() || !xml.LoadFromFile(loadedPath) || !xml.HasRootElement()) {
        return kStoreFailed;
    }
    if (!EnterSection(xml, "main"))
        return kStoreFailed;

    if (!EnterSection(xml, "latelyLinkMan"))
        return kStoreFailed;
    LoadRecentList(xml, *this);
    // Leaving returns to the level of <main>'s children, so the next EnterSection searches the
    // sections that follow.
    xml.LeaveElement();

    if (!EnterSection(xml, "GroupLinkMan"))
        return kStoreFailed;
    LoadGroups(xml, *this);
    xml.LeaveElement();

    if (!EnterSection(xml, "EncryptDecryptSetup"))
        return kStoreFailed;
    LoadSettings(xml, *this);
    xml.LeaveElement();

    if (!EnterSection(xml, "FtpAccount"))
        return kStoreFailed;
    // FtpAccount is the last section searched, so it is not left before returning.
    LoadFtpAccounts(xml, *this);
    return kStoreOk;
}

}  // namespace store
