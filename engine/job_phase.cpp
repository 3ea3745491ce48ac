/*
 * Maps each job phase to the short verb the progress dialog puts before the file name.
 */
#include "engine/job_phase.h"

namespace engine {

const char* PhaseVerb(JobPhase phase) {
    switch (phase) {
        case JobPhase::Packing:
            return "打包";
        case JobPhase::Encrypting:
            return "加密";
        case JobPhase::Decrypting:
            return "解密";
        case JobPhase::Unpacking:
            return "解包";
        case JobPhase::Uploading:
            return "上传";
        case JobPhase::Downloading:
            return "下载";
        case JobPhase::None:
            break;
    }
    // None, and any value outside the enum, falls through to an empty verb.
    return "";
}

}  // namespace engine
