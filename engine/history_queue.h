#pragma once
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace engine {

// The directory history of the remote pane: listings by remote path, in insertion order. Each
// node owns its listing.
template <typename Listing>
class CHistoryQueue {
  public:
    // The listing stored for `remotePath` (one trailing "/" or "\" ignored unless the path is a
    // single character), or nullptr.
    const Listing* FindHistory(const std::string& remotePath) const {
        std::lock_guard lock(mutex_);
        const Node* node = Find(remotePath);
        return node ? node->listing.get() : nullptr;
    }

    // Replaces the listing of a known path (result 0) or appends a new node with the path as
    // given (result 1).
    int StoreHistory(std::unique_ptr<Listing> listing, const std::string& remotePath) {
        std::lock_guard lock(mutex_);
        if (Node* node = Find(remotePath)) {
            node->listing = std::move(listing);
            return 0;
        }
        nodes_.push_back(Node{remotePath, std::move(listing)});
        return 1;
    }

    void ClearHistory() {
        std::lock_guard lock(mutex_);
        nodes_.clear();
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return nodes_.size();
    }

  private:
    struct Node {
        std::string remotePath;
        std::unique_ptr<Listing> listing;
    };

    static std::string Normalised(const std::string& path) {
        if (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) {
            return path.substr(0, path.size() - 1);
        }
        return path;
    }

    Node* Find(const std::string& remotePath) {
        std::string key = Normalised(remotePath);
        for (auto& node : nodes_) {
            if (node.remotePath == key)
                return &node;
        }
        return nullptr;
    }
    const Node* Find(const std::string& remotePath) const {
        return const_cast<CHistoryQueue*>(this)->Find(remotePath);
    }

    mutable std::mutex mutex_;
    std::list<Node> nodes_;
};

}  // namespace engine
