// Temporary folders and whole-file reads and writes for the tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <unistd.h>

inline std::string ReadFileBytes(const std::filesystem::path& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::filesystem::path& Path, const std::string& Bytes) {
    std::ofstream(Path, std::ios::binary) << Bytes;
}

// A new folder under /tmp (zavrin-<Label>-XXXXXX, canonical), removed with
// everything in it when the object goes.
class TTempDir {
  public:
    explicit TTempDir(const std::string& Label = "test") {
        std::string pattern = "/tmp/zavrin-" + Label + "-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) Path = std::filesystem::canonical(pattern);
    }
    ~TTempDir() {
        std::error_code ignored;
        if (!Path.empty()) std::filesystem::remove_all(Path, ignored);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    // Writes the file Name in the folder; its full path.
    std::string Write(const std::string& Name, const std::string& Content) const {
        WriteFileBytes(Path / Name, Content);
        return (Path / Name).string();
    }
    std::string Read(const std::string& Name) const { return ReadFileBytes(Path / Name); }

    std::filesystem::path Path;
};
