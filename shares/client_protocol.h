#pragma once
#include <string>

namespace shares {

// The lowest SMB dialect this program offers: SMB2_02, or a stricter "client min protocol"
// (SMB2_10 and later, SMB3...) from the smb.conf libsmbclient reads
// ($HOME/.smb/smb.conf, else the system's, plus $HOME/.smb/smb.conf.append). SMB1 is never
// offered, whatever the file says.
std::string ClientMinProtocol();

// The same decision for the text of one configuration file; "" when it sets nothing usable.
std::string StricterMinProtocolIn(const std::string& configText);

}  // namespace shares
