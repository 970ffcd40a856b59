// ListFiles over a tree of 20,000 files in 400 folders against a bare FindFirstFileA walk
// collecting the same relative paths, and against std::filesystem's recursive iterator doing the
// same, each pair as the median of many paired rounds.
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
    std::vector<std::string> ours, bare, standard;
    FileUtils::ListFiles(start, "*.dat", ours, true);
    BareWalk(start, "", bare);
    std::printf("%zu files found by each of the whole walks (ListFiles %zu, bare %zu)\n",
                ours.size(), ours.size(), bare.size());

    // A round walks one group of 20 folders (800 files) with each side, the groups in turn: short
    // rounds, so that few of them meet a pause of a busy machine, and their median (Bench.h).
    int round = 0;
    auto group = [&] { return root.string() + "\\group" + std::to_string(round / 2 % 20) + "\\"; };
    auto listFiles = [&] {
        FileUtils::ListFiles(group(), "*.dat", ours, true);
        ++round;
    };
    auto bareWalk = [&] {
        bare.clear();
        BareWalk(group(), "", bare);
        ++round;
    };
    auto standardWalk = [&] {
        standard.clear();
        fs::path folder = fs::u8path(group());
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file() && entry.path().extension() == ".dat")
                standard.push_back(fs::relative(entry.path(), folder).string());
        }
        ++round;
    };
    PrintRatio("ListFiles / bare FindFirstFileA walk", MeasurePaired(401, listFiles, bareWalk),
               "target at most 1.05");
    PrintRatio("ListFiles / std::filesystem::recursive_directory_iterator",
               MeasurePaired(41, listFiles, standardWalk), "target below 1");
    fs::remove_all(root);
    return 0;
}
