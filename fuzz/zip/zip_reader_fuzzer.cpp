// Opens the input as an archive, lists it and extracts every entry into a scratch folder, then
// checks what must hold for any input: only CZipException is thrown, nothing is written
// outside the destination, no link is created and no partial file is left behind.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "zip/zip_archive.h"

namespace fs = std::filesystem;

namespace {

struct Workspace {
    Workspace() {
        std::string pattern = (fs::temp_directory_path() / "orvo-zip-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        base = pattern;
        archive = base / "input.zip";
        destination = base / "dest";
    }
    ~Workspace() {
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    fs::path base;
    fs::path archive;
    fs::path destination;
};

void Fail(const std::string& what) {
    std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
    std::abort();
}

void CheckAndClean(const Workspace& ws) {
    for (const auto& entry : fs::directory_iterator(ws.base)) {
        if (entry.path() != ws.archive && entry.path() != ws.destination) {
            Fail("written outside the destination: " + entry.path().string());
        }
    }
    for (const auto& entry : fs::recursive_directory_iterator(ws.destination)) {
        if (entry.is_symlink()) {
            Fail("link created: " + entry.path().string());
        }
        if (entry.path().filename().string().rfind(".orvo-unzip-", 0) == 0) {
            Fail("partial file left: " + entry.path().string());
        }
        if (entry.is_directory()) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
        }
    }
    fs::remove_all(ws.destination);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Workspace ws;
    {
        std::ofstream out(ws.archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    fs::create_directories(ws.destination);
    zip::CZipArchive zip;
    try {
        zip.OpenArchive(ws.archive.string(), zip::CZipArchive::zipOpenReadOnly);
    } catch (const zip::CZipException&) {
        CheckAndClean(ws);
        return 0;
    }
    const std::size_t count = zip.GetEntryCount();
    for (std::size_t i = 0; i < count && i < 64; ++i) {
        zip::CZipFileHeader header;
        if (!zip.GetEntryInfo(header, i)) {
            Fail("entry inside the count not listed");
        }
        (void)header.GetFileName();
        (void)header.GetModificationTime();
        if (header.m_uUncomprSize > (1u << 22)) {
            continue;  // keep each run small; the size checks are exercised below this bound
        }
        try {
            zip.ExtractEntry(i, ws.destination.string());
        } catch (const zip::CZipException&) {
        }
    }
    zip::CZipFileHeader header;
    if (zip.GetEntryInfo(header, count)) {
        Fail("entry beyond the count listed");
    }
    zip.CloseArchive();
    CheckAndClean(ws);
    return 0;
}
