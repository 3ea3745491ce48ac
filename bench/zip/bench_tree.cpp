/*
 * Builds a reproducible tree of benchmark files, and lists or measures such trees. MakeTree seeds
 * a fixed generator and draws every file size first. It then gives each file a folder derived from
 * its index and a content kind (text-like, random bytes or fixed records), and writes it. Both
 * passes draw from that one generator, so the same file count and size always give the same tree.
 * PackingOrder lists a tree depth first, with each folder's files ahead of its subfolders. Measure
 * counts folders, regular files and bytes, and MakeTree takes its folder count from it.
 */
#include "bench/zip/bench_tree.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

namespace zipbench {
namespace fs = std::filesystem;
namespace {

// Appends randomly chosen fragments until size is reached, adding a number below 100,000 after
// about one fragment in eight. It then cuts the string to exactly size, so the last fragment may
// be cut short.
std::string TextLike(std::size_t size, std::mt19937_64& rng) {
    static const char* const words[] = {
        "the ",     "encrypted ",  "cabinet ", "recipient ", "envelope ", "report ", "资料 ",
        "报告 ",    "2024-05-06 ", "value=",   "\n",         "archive ",  "folder ", "<tag>",
        "</tag>\n", "function ",   "return ",  "{ ",         "} ",        "error ",  "file "};
    std::string out;
    out.reserve(size + 32);
    while (out.size() < size) {
        out += words[rng() % std::size(words)];
        if (rng() % 8 == 0) {
            out += std::to_string(rng() % 100000);
        }
    }
    out.resize(size);
    return out;
}

// Fills 8 bytes per generator call, in host byte order, then one byte per call for the remaining 0
// to 7 bytes. For example, size 20 uses two full words and then four single bytes.
std::string RandomBytes(std::size_t size, std::mt19937_64& rng) {
    std::string out(size, '\0');
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const std::uint64_t v = rng();
        std::memcpy(out.data() + i, &v, 8);
    }
    for (; i < size; ++i) {
        out[i] = static_cast<char>(rng());
    }
    return out;
}

// Each 32-byte record holds a counter at bytes 0-3 (random start, wrapping), 12 bits of noise at
// bytes 8-9 and a fixed tag at bytes 16-23; the other bytes stay zero. A tail shorter than 32
// bytes stays all zero, so size 70 gives two records and 6 zero bytes.
std::string Structured(std::size_t size, std::mt19937_64& rng) {
    // Fixed-size records with counters and a few random fields, like a database or image.
    std::string out(size, '\0');
    std::uint32_t counter = static_cast<std::uint32_t>(rng());
    for (std::size_t i = 0; i + 32 <= size; i += 32) {
        std::memcpy(out.data() + i, &counter, 4);
        ++counter;
        const std::uint16_t noise = static_cast<std::uint16_t>(rng() & 0x0FFF);
        std::memcpy(out.data() + i + 8, &noise, 2);
        std::memcpy(out.data() + i + 16, "RECORD--", 8);
    }
    return out;
}

}  // namespace

TreeStats MakeTree(const fs::path& top, std::size_t files, std::size_t megabytes) {
    // The seed is fixed and both loops below draw from this generator in a fixed order. total
    // counts decimal megabytes, 1,000,000 bytes each.
    std::mt19937_64 rng(20240506);
    const std::uint64_t total = static_cast<std::uint64_t>(megabytes) * 1000 * 1000;
    // Sizes: 90 % small (1-30 KB), 9 % medium (50-400 KB), 1 % large; the large files take
    // what is left of the total (5,000 files and 300 MB give large files of about 2.5 MB).
    std::vector<std::uint64_t> sizes(files);
    // fixed sums only the small and medium sizes; the large files get their sizes after this loop.
    std::uint64_t fixed = 0;
    std::vector<std::size_t> large;
    for (std::size_t i = 0; i < files; ++i) {
        const auto pick = rng() % 100;
        if (pick < 90) {
            sizes[i] = 1000 + rng() % 30000;
        } else if (pick < 99) {
            sizes[i] = 50000 + rng() % 350000;
        } else {
            large.push_back(i);
            continue;
        }
        fixed += sizes[i];
    }
    // When no file was drawn as large, the last file becomes the single large file, and its drawn
    // size is taken back out of fixed.
    if (large.empty() && files > 0) {
        large.push_back(files - 1);
        fixed -= sizes[files - 1];
    }
    // Large files split the remainder evenly, and integer division drops what is left over. When
    // fixed already reaches total, each large file gets 1 byte.
    const std::uint64_t rest = total > fixed ? total - fixed : large.size();
    for (std::size_t index : large) {
        sizes[index] = rest / large.size();
    }

    TreeStats stats;
    for (std::size_t i = 0; i < files; ++i) {
        // The folder comes from the index: dir(i % 40)/sub((i / 40) % 5), plus deeper when i is
        // divisible by 3. For example, file 123 goes to dir3/sub3/deeper.
        const fs::path folder = top / ("dir" + std::to_string(i % 40)) /
                                ("sub" + std::to_string((i / 40) % 5)) /
                                (i % 3 == 0 ? "deeper" : "");
        fs::create_directories(folder);
        // kind picks both the content and the extension: .txt for text, .bin for random and
        // structured data.
        const auto kind = rng() % 6;  // 3/6 text, 2/6 random, 1/6 structured
        std::string data;
        if (kind < 3) {
            data = TextLike(sizes[i], rng);
        } else if (kind < 5) {
            data = RandomBytes(sizes[i], rng);
        } else {
            data = Structured(sizes[i], rng);
        }
        std::ofstream out(folder / ("file" + std::to_string(i) + (kind < 3 ? ".txt" : ".bin")),
                          std::ios::binary);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        // A failed write throws, and files already written stay on disk.
        if (!out) {
            throw std::runtime_error("cannot write the benchmark tree");
        }
        stats.bytes += data.size();
        ++stats.files;
    }
    // Folders are counted by scanning top, so folders that existed before the call count too.
    stats.folders = Measure(top).folders;
    return stats;
}

namespace {

// Each subfolder comes directly before its own listing. Within the files and within the folders,
// entries keep directory-iteration order, which the standard leaves unspecified. Paths are joined
// to top, and top itself is not listed.
void AppendListing(const fs::path& folder, std::vector<std::string>& out) {
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(folder)) {
        (entry.is_directory() ? folders : files).push_back(entry.path());
    }
    for (const auto& file : files) {
        out.push_back(file.string());
    }
    for (const auto& sub : folders) {
        out.push_back(sub.string());
        AppendListing(sub, out);
    }
}

}  // namespace

std::vector<std::string> PackingOrder(const fs::path& top) {
    std::vector<std::string> out;
    AppendListing(top, out);
    return out;
}

// Counts directories and regular files below top, not top itself. Other entry types count in
// neither, and bytes sums the sizes of the regular files only.
TreeStats Measure(const fs::path& top) {
    TreeStats stats;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
        if (entry.is_directory()) {
            ++stats.folders;
        } else if (entry.is_regular_file()) {
            ++stats.files;
            stats.bytes += entry.file_size();
        }
    }
    return stats;
}

}  // namespace zipbench
