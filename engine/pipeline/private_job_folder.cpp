#include "engine/pipeline/private_job_folder.h"

#include <stdlib.h>

#include "engine/fs_utils.h"
#include "platform/paths.h"

namespace engine {

PrivateJobFolder::PrivateJobFolder() {
    std::string scratch = platform::ScratchFolder("zip");
    if (scratch.empty())
        return;
    std::string pattern = scratch + "job-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr)
        path_ = pattern;
}

PrivateJobFolder::~PrivateJobFolder() {
    if (!path_.empty())
        DeleteDirectoryTree(path_);
}

}  // namespace engine
