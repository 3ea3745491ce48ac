#pragma once
#include <string>

namespace engine {

// A private folder (mode 0700) below the scratch folder "zip" for one job's temporary archives,
// removed with everything in it when the job ends, whatever way it ends.
class PrivateJobFolder {
  public:
    PrivateJobFolder();
    ~PrivateJobFolder();
    PrivateJobFolder(const PrivateJobFolder&) = delete;
    PrivateJobFolder& operator=(const PrivateJobFolder&) = delete;

    // Empty when the folder could not be created.
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace engine
