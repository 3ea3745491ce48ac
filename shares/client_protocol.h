#pragma once
#include <string>

namespace shares {

// The lowest SMB dialect this program offers: SMB2_02, SMB3 when the configuration requires
// encryption, or a stricter "client min protocol"
// (SMB2_10 and later, SMB3...) from the smb.conf libsmbclient reads
// ($HOME/.smb/smb.conf, else the system's, plus $HOME/.smb/smb.conf.append). SMB1 is never
// offered, whatever the file says.
std::string ClientMinProtocol();

// The same decision for the text of one configuration file; "" when it sets nothing usable.
std::string StricterMinProtocolIn(const std::string& configText);

// True when that smb.conf says "client smb encrypt = required" (or "mandatory", "force").
// libsmbclient asks for encryption then, but may carry on in the clear when it cannot be set
// up; the session adds what it can check itself (SMB3 floor, no guest sessions).
bool ClientRequiresEncryption();
bool EncryptionRequiredIn(const std::string& configText);

}  // namespace shares
