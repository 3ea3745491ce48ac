#include "platform/paths.h"
#include "store/atomic_file.h"
#include "store/config_store.h"
#include "store/markup_stl.h"
#include "store/value_text.h"

namespace store {

int ConfigStore::ReadFirstRunFlag(bool& flag) {
    const std::string path = DataFilePath(kSysConfigFileName);
    CMarkupSTL xml;
    if (path.empty() || !xml.LoadFromFile(path) || !xml.HasRootElement())
        return kStoreFailed;
    if (!xml.FindElement("main") || !xml.EnterElement())
        return kStoreFailed;
    if (!xml.FindElement("SysSetup") || !xml.EnterElement())
        return kStoreFailed;
    flag = xml.FindElement("FirstRun") && TrueFalseFromText(xml.GetElementText());
    return kStoreOk;
}

int ConfigStore::WriteFirstRunFlag(bool flag) {
    platform::EnsureDataDirectory();
    const std::string path = DataFilePath(kSysConfigFileName);
    if (path.empty())
        return kStoreFailed;
    std::string text = "<main>\n\t<SysSetup>\n";
    if (!flag)
        text += "\t\t<FirstRun>false</FirstRun>\n";
    text += "\t</SysSetup>\n</main>";
    return ReplaceFileAtomically(path, text) ? kStoreOk : kStoreFailed;
}

}  // namespace store
