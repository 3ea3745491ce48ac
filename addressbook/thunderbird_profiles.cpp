/*
 * Finds Thunderbird address-book files below a home folder. ThunderbirdHomes returns those of
 * three fixed profile roots that exist. ParseProfilesIni turns each root's profiles.ini into named
 * profile folders. ProfileBookFiles lists a folder's book files with labels taken from prefs.js,
 * falling back to built-in names. FindThunderbirdBooks chains these steps, skipping any profile
 * folder that is reached a second time.
 */
#include "addressbook/thunderbird_profiles.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "addressbook/contact_text.h"

namespace addressbook {
namespace fs = std::filesystem;
namespace {

constexpr const char* kPersonalBookFile = "abook.sqlite";
constexpr const char* kCollectedBookFile = "history.sqlite";
constexpr const char* kPersonalBookName = "个人通讯录";
constexpr const char* kCollectedBookName = "收集的地址";
// Caps reads of profiles.ini and prefs.js at 4 × 1024 × 1024 = 4,194,304 bytes; a longer file is
// cut at that point.
constexpr size_t kLargestTextFile = 4 * 1024 * 1024;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    // The read fills a preallocated buffer, which is then shrunk to the count actually read. A
    // missing or empty file gives an empty string.
    std::string text(kLargestTextFile, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

// N of "abook-N.sqlite"; nullopt for other names.
std::optional<unsigned long> NumberedBook(const std::string& name) {
    static constexpr std::string_view kPrefix = "abook-";
    static constexpr std::string_view kSuffix = ".sqlite";
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix))
        return std::nullopt;
    const std::string digits =
        name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    // Allowing at most 9 digits keeps std::stoul below 1,000,000,000, so it cannot overflow.
    // Example: "abook-12.sqlite" gives 12 and "abook-007.sqlite" gives 7, while "abook-.sqlite"
    // and "abook-1a.sqlite" give nullopt.
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoul(digits);
}

// The JavaScript string starting at `pos` (just after its opening quote), unescaped.
std::string JsString(const std::string& text, size_t pos) {
    std::string out;
    for (size_t i = pos; i < text.size() && text[i] != '"'; ++i) {
        // A backslash makes the next byte literal, so `\"` does not end the string and `\\` yields
        // one backslash.
        if (text[i] == '\\' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

// Address-book names from prefs.js: ldap_2.servers.<key>.filename and .description.
std::map<std::string, std::string> BookNamesFromPrefs(const std::string& prefs) {
    std::map<std::string, std::string> fileByKey;
    std::map<std::string, std::string> nameByKey;
    static constexpr std::string_view kPrefix = "user_pref(\"ldap_2.servers.";
    std::istringstream lines(prefs);
    std::string line;
    while (std::getline(lines, line)) {
        // Example: for `user_pref("ldap_2.servers.pab.filename", "abook.sqlite");`, `pref` is
        // "pab.filename", the key is "pab", the field is "filename", and the value read after the
        // comma's following quote is "abook.sqlite".
        const size_t start = line.find(kPrefix);
        if (start == std::string::npos)
            continue;
        const size_t keyStart = start + kPrefix.size();
        const size_t quote = line.find('"', keyStart);
        if (quote == std::string::npos)
            continue;
        const std::string pref = line.substr(keyStart, quote - keyStart);
        // rfind splits at the last dot, so a key that contains dots keeps all of them.
        const size_t dot = pref.rfind('.');
        // When no comma follows, find(',') returns npos, and the quote search from npos also
        // returns npos, so the line is skipped.
        const size_t valueQuote = line.find('"', line.find(',', quote));
        if (dot == std::string::npos || valueQuote == std::string::npos)
            continue;
        const std::string key = pref.substr(0, dot);
        const std::string field = pref.substr(dot + 1);
        if (field == "filename")
            fileByKey[key] = JsString(line, valueQuote + 1);
        else if (field == "description")
            nameByKey[key] = JsString(line, valueQuote + 1);
    }
    std::map<std::string, std::string> nameByFile;
    for (const auto& [key, file] : fileByKey) {
        const auto name = nameByKey.find(key);
        if (name != nameByKey.end() && !name->second.empty() &&
            !name->second.starts_with("chrome://"))
            nameByFile[file] = name->second;
    }
    return nameByFile;
}

}  // namespace

std::vector<std::string> ThunderbirdHomes(const std::string& home) {
    std::vector<std::string> homes;
    for (const char* relative : {".thunderbird", "snap/thunderbird/common/.thunderbird",
                                 ".var/app/org.mozilla.Thunderbird/.thunderbird"}) {
        const fs::path folder = fs::path(home) / relative;
        std::error_code error;
        // The error_code overload turns unreadable or missing paths into a skipped root instead of
        // an exception.
        if (fs::is_directory(folder, error))
            homes.push_back(folder.string());
    }
    return homes;
}

std::vector<ThunderbirdProfile> ParseProfilesIni(const std::string& text,
                                                 const std::string& homeFolder) {
    struct Section {
        std::string name;
        std::string path;
        bool relative = true;
    };
    std::vector<Section> sections;
    bool inProfile = false;
    std::istringstream lines(text);
    std::string raw;
    while (std::getline(lines, raw)) {
        const std::string line = Trimmed(raw);
        if (line.starts_with("[")) {
            // Headers are matched case-insensitively, so "[Profile0]" opens a profile section. Any
            // other section, such as "[General]", ends it, and its keys are ignored.
            inProfile = AsciiLower(line).starts_with("[profile");
            if (inProfile)
                sections.emplace_back();
            continue;
        }
        const size_t equals = line.find('=');
        // Lines before the first profile section are ignored. That also keeps `sections.back()`
        // below from ever running on an empty vector.
        if (!inProfile || equals == std::string::npos)
            continue;
        const std::string key = AsciiLower(Trimmed(line.substr(0, equals)));
        const std::string value = Trimmed(line.substr(equals + 1));
        if (key == "name")
            sections.back().name = value;
        else if (key == "path")
            sections.back().path = value;
        else if (key == "isrelative")
            sections.back().relative = value != "0";
    }
    std::vector<ThunderbirdProfile> profiles;
    for (const Section& section : sections) {
        // A section without Path gives no profile, and a missing Name falls back to the path.
        if (section.path.empty())
            continue;
        const fs::path folder =
            section.relative ? fs::path(homeFolder) / section.path : fs::path(section.path);
        profiles.push_back({section.name.empty() ? section.path : section.name,
                            folder.lexically_normal().string()});
    }
    return profiles;
}

std::vector<ThunderbirdBookFile> ProfileBookFiles(const ThunderbirdProfile& profile) {
    const fs::path folder(profile.folder);
    const auto names = BookNamesFromPrefs(ReadText(folder / "prefs.js"));
    auto label = [&](const std::string& file, const std::string& fallback) {
        const auto named = names.find(file);
        // A label reads as the profile name, " / ", then the prefs.js description or the fallback.
        return profile.name + " / " + (named != names.end() ? named->second : fallback);
    };
    std::vector<ThunderbirdBookFile> books;
    std::error_code error;
    for (const char* file : {kPersonalBookFile, kCollectedBookFile}) {
        // The fixed files come first, the personal book before the collected one. Comparing `file`
        // with kPersonalBookFile compares pointers, which holds because `file` iterates over those
        // same two constants.
        if (fs::is_regular_file(folder / file, error))
            books.push_back(
                {(folder / file).string(),
                 label(file, file == kPersonalBookFile ? kPersonalBookName : kCollectedBookName)});
    }
    std::vector<std::pair<unsigned long, std::string>> numbered;
    // Iteration stops at the first error, such as an unreadable folder, keeping the books already
    // found.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (auto number = NumberedBook(name); number && it->is_regular_file(error))
            numbered.emplace_back(*number, name);
    }
    // Sorting by number first puts abook-2 before abook-10, which plain text order would reverse.
    std::sort(numbered.begin(), numbered.end());
    for (const auto& [number, name] : numbered)
        books.push_back({(folder / name).string(), label(name, name)});
    return books;
}

std::vector<ThunderbirdBookFile> FindThunderbirdBooks(const std::string& home) {
    std::string base = home;
    if (base.empty()) {
        // With HOME unset, `base` stays empty and the roots resolve relative to the working
        // directory.
        const char* env = std::getenv("HOME");
        base = env ? env : "";
    }
    std::vector<ThunderbirdBookFile> books;
    std::vector<std::string> seenFolders;
    for (const std::string& tbHome : ThunderbirdHomes(base)) {
        const std::string ini = ReadText(fs::path(tbHome) / "profiles.ini");
        for (const ThunderbirdProfile& profile : ParseProfilesIni(ini, tbHome)) {
            std::error_code error;
            // A resolved path lets one profile folder reached through two roots or two sections be
            // read once. When resolution fails, the folder as written serves as the key.
            const fs::path canonical = fs::weakly_canonical(profile.folder, error);
            const std::string key = error ? profile.folder : canonical.string();
            if (std::find(seenFolders.begin(), seenFolders.end(), key) != seenFolders.end())
                continue;
            seenFolders.push_back(key);
            for (ThunderbirdBookFile& book : ProfileBookFiles(profile))
                books.push_back(std::move(book));
        }
    }
    return books;
}

}  // namespace addressbook
