/*
 * One FtpState per process, created on the first GlobalFtpState call.
 */
#include "ftp/ftp_state.h"

namespace ftp {

FtpState& GlobalFtpState() {
    static FtpState state;
    return state;
}

}  // namespace ftp
