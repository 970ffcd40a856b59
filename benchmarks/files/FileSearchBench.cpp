// ListFiles over 20,000 files in 400 folders against a bare FindFirstFileA walk collecting the
// same relative paths, and against std::filesystem's recursive iterator doing the same.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Std/Platform.h"

#include "Bench.h"
#include "Std/FileSearch.h"
#include "Std/StrUtils.h"

namespace fs = std::filesystem;

namespace {

void BareWalk(const std::string& folder, const std::string& prefix, std::vector<std::string>& out) {
    WIN32_FIND_DATAA data;
    HANDLE search = ::FindFirstFileA((folder + "*.*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (std::strcmp(data.cFileName, ".") && std::strcmp(data.cFileName, ".."))
                BareWalk(folder + data.cFileName + "\\", prefix + data.cFileName + "\\", out);
        } else if (StrUtils::WildcardMatch(data.cFileName, "*.dat")) {
            out.push_back(prefix + data.cFileName);
        }
    } while (::FindNextFileA(search, &data));
    ::FindClose(search);
}

}  // namespace

int main() {
    fs::path root = fs::temp_directory_path() / "k2-search-bench";
    fs::remove_all(root);
    for (int folder = 0; folder < 400; ++folder) {
        fs::path dir =
            root / ("group" + std::to_string(folder / 20)) / ("folder" + std::to_string(folder));
        fs::create_directories(dir);
        for (int file = 0; file < 50; ++file)
            std::ofstream(dir / ("file" + std::to_string(file) + (file % 5 ? ".dat" : ".txt")));
    }
    std::string start = root.string() + "\\";
    constexpr int kRounds = 5;
    std::vector<std::string> ours, bare, standard;
    double t0 = Now();
    for (int i = 0; i < kRounds; ++i) FileUtils::ListFiles(start, "*.dat", ours, true);
    double t1 = Now();
    for (int i = 0; i < kRounds; ++i) {
        bare.clear();
        BareWalk(start, "", bare);
    }
    double t2 = Now();
    for (int i = 0; i < kRounds; ++i) {
        standard.clear();
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_regular_file() && entry.path().extension() == ".dat")
                standard.push_back(fs::relative(entry.path(), root).string());
        }
    }
    double t3 = Now();
    std::printf("%zu files found by each (ListFiles %zu, bare %zu, std %zu)\n", ours.size(),
                ours.size(), bare.size(), standard.size());
    std::printf("ListFiles / bare FindFirstFileA walk: %.2f (target at most 1.2)\n",
                (t1 - t0) / (t2 - t1));
    std::printf(
        "ListFiles / std::filesystem::recursive_directory_iterator: %.2f (target below 1)\n",
        (t1 - t0) / (t3 - t2));
    fs::remove_all(root);
    return 0;
}
