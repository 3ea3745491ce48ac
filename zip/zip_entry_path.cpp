/*
 * Converts between file-system paths and archive entry names. EntryNameForPath builds the name for
 * a file being added, either from its absolute normalised path with an optional root removed or
 * from its last component. SafeEntryComponents splits a name read from an archive into components
 * and rejects any name that could resolve outside the destination.
 */
#include "zip/zip_entry_path.h"

#include <filesystem>

namespace zip {
namespace {

std::string_view WithoutLeadingSlashes(std::string_view text) {
    while (!text.empty() && text.front() == '/') {
        text.remove_prefix(1);
    }
    return text;
}

// Matches a letter followed by a colon at the start of a component, such as "C:" or "d:x".
bool IsDrivePrefix(std::string_view component) {
    return component.size() >= 2 && component[1] == ':' &&
           ((component[0] >= 'A' && component[0] <= 'Z') ||
            (component[0] >= 'a' && component[0] <= 'z'));
}

}  // namespace

std::string EntryNameForPath(const std::string& filePath, const std::string& rootText,
                             bool fullPath, bool isDirectory) {
    std::error_code ec;
    // When absolute() fails, the path is used as given, which may still be relative.
    std::filesystem::path absolute = std::filesystem::absolute(filePath, ec);
    if (ec) {
        absolute = filePath;
    }
    std::string normal = absolute.lexically_normal().string();
    // Stops at one character so that a lone "/" does not become empty.
    while (normal.size() > 1 && normal.back() == '/') {
        normal.pop_back();
    }
    std::string name;
    if (!fullPath) {
        const auto slash = normal.rfind('/');
        // Example: "/home/a/b.txt" gives "b.txt"; a path without a slash is used whole.
        name = slash == std::string::npos ? normal : normal.substr(slash + 1);
    } else {
        std::string_view rest = WithoutLeadingSlashes(normal);
        std::string_view root = WithoutLeadingSlashes(rootText);
        while (!root.empty() && root.back() == '/') {
            root.remove_suffix(1);
        }
        // The root only counts when it ends at a folder boundary of the path.
        if (!root.empty() && rest.size() > root.size() && rest.substr(0, root.size()) == root &&
            rest[root.size()] == '/') {
            // Example: rest "data/in/x" with root "/data" becomes "/in/x", and the final strip
            // gives "in/x". Rest "database/x" keeps its name, because the character after "data"
            // is not a slash.
            rest.remove_prefix(root.size());
        } else if (!root.empty() && rest == root) {
            rest = {};
        }
        name = std::string(WithoutLeadingSlashes(rest));
    }
    if (isDirectory && !name.empty()) {
        name.push_back('/');
    }
    return name;
}

std::optional<std::vector<std::string>> SafeEntryComponents(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') {
        return std::nullopt;
    }
    std::vector<std::string> components;
    std::string current;
    auto finish = [&]() -> bool {
        // A ".." anywhere rejects the whole name, even where the components before it would keep
        // the path inside the destination.
        if (current == "..") {
            return false;
        }
        if (!current.empty() && current != ".") {
            components.push_back(current);
        }
        current.clear();
        return true;
    };
    for (char c : name) {
        if (c == '\0') {
            return std::nullopt;
        }
        if (c == '/' || c == '\\') {
            if (!finish()) {
                return std::nullopt;
            }
            continue;
        }
        current.push_back(c);
    }
    if (!finish()) {
        return std::nullopt;
    }
    // Only the first component is checked for a drive prefix.
    if (!components.empty() && IsDrivePrefix(components.front())) {
        return std::nullopt;
    }
    return components;
}

}  // namespace zip
