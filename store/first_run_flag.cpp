#include "platform/paths.h"
#include "store/atomic_file.h"
#include "store/config_store.h"
#include "store/markup_stl.h"
#include "store/value_text.h"

namespace store {
namespace {

// The file in the line form of every configuration file; FirstRun is written only when it is
// "false" (the system's own state) or "true" (a new data directory's first start).
int WriteSysConfig(const char* firstRunText) {
    platform::EnsureDataDirectory();
    const std::string path = DataFilePath(kSysConfigFileName);
    if (path.empty())
        return kStoreFailed;
    std::string text = "<main>\n\t<SysSetup>\n";
    if (firstRunText != nullptr)
        text += std::string("\t\t<FirstRun>") + firstRunText + "</FirstRun>\n";
    text += "\t</SysSetup>\n</main>";
    return ReplaceFileAtomically(path, text) ? kStoreOk : kStoreFailed;
}

}  // namespace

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
    return WriteSysConfig(flag ? nullptr : "false");
}

int ConfigStore::MarkFirstStart() {
    return WriteSysConfig("true");
}

}  // namespace store
