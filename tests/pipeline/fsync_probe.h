// Watches the fsync calls of the test binary: the file system gives no way to see whether data
// reached the disk, and no real one fails fsync on demand.
#pragma once
#include <functional>
#include <string>

namespace fsyncprobe {

// Called with the path of every file or folder synced; returns 0 to let the call go on, or an
// errno value to fail it with. An empty function removes the observer.
void SetObserver(std::function<int(const std::string& path)> observer);

}  // namespace fsyncprobe
