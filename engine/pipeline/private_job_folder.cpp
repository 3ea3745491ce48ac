/*
 * Creates the job folder with mkdtemp on construction and deletes its tree on destruction; when
 * creation fails path_ stays empty and nothing is deleted.
 */
#include "engine/pipeline/private_job_folder.h"

#include <stdlib.h>

#include "engine/fs_utils.h"
#include "platform/paths.h"

namespace engine {

PrivateJobFolder::PrivateJobFolder() {
    std::string pattern = platform::JobFolderPattern("zip", "job");
    if (pattern.empty())
        return;
    if (mkdtemp(pattern.data()) != nullptr)
        path_ = pattern;
}

PrivateJobFolder::~PrivateJobFolder() {
    if (!path_.empty())
        DeleteDirectoryTree(path_);
}

}  // namespace engine
