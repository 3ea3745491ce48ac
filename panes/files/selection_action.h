#pragma once
#include <string>
#include <vector>

#include "engine/pipeline/pipeline_messages.h"
#include "panes/recipients/recipient_resolution.h"

class QWidget;

namespace panes {

class CDirListCtrl;

inline constexpr const char* kSelectToEncryptText = "请选择要加密的文件！";
inline constexpr const char* kSelectToDecryptText = "请选择要解密的文件！";
inline constexpr const char* kTooManyItemsText = engine::kTooManyItemsText;
inline constexpr const char* kPathTooLongText = "路径过长，无法处理：";
inline constexpr const char* kShareNotConnectedText = "请先连接共享目录！";
inline constexpr const char* kShareRootText = "共享目录的根目录不可操作！";

// The folder encrypted output goes to: the right local list's folder in the encryption-box
// mode, the share list's folder in share mode, else empty; without its trailing "/".
std::string EncryptOutputFolder();

// Encrypts `items` (full paths, in order) one by one (packed false) or into one archive named
// after the last item (packed true): to the user himself or, after the recipient choice, to
// others. The request goes to an encryption job at once, or waits in the settings sheet while no
// own identity is set. 1 when a request was made; 0 when the user cancelled or a bound was
// exceeded (the user is told).
int EncryptItems(QWidget* parent, const std::vector<std::string>& items, bool toSelf, bool packed);

// Queues the decryption of `items` into the folder the left pane shows. False when nothing was
// queued (no encrypted file among them, or a path that does not fit the request).
bool QueueDecryption(const std::vector<std::string>& items);

// The share checks before a local encryption in share mode: true when it may go on. With
// `tell` the reason for stopping is shown.
bool ShareChecksPass(bool tell);

// The actions on the selection of one list: built for one action only.
class SelectionAction {
  public:
    explicit SelectionAction(CDirListCtrl& list);

    // Each returns 1 when a request was made, else 0.
    int EncryptOneByOne(bool toSelf);  // nothing selected: silently nothing
    int EncryptPacked(bool toSelf);    // nothing selected: "请选择要加密的文件！"
    int DecryptSelected();             // nothing selected: "请选择要解密的文件！"

  private:
    CDirListCtrl& list_;
    std::string folder_;
};

}  // namespace panes
