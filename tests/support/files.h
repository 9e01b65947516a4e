// Temporary folders and whole-file reads and writes for the tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <unistd.h>

inline std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A new folder under /tmp (zavrin-<Label>-XXXXXX, canonical), removed with
// everything in it when the object goes.
class TTempDir {
  public:
    explicit TTempDir(const std::string& label = "test") {
        std::string pattern = "/tmp/zavrin-" + label + "-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) Path = std::filesystem::canonical(pattern);
    }
    ~TTempDir() {
        std::error_code ignored;
        if (!Path.empty()) std::filesystem::remove_all(Path, ignored);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    // Writes the file of that name in the folder; its full path.
    std::string Write(const std::string& name, const std::string& content) const {
        WriteFileBytes(Path / name, content);
        return (Path / name).string();
    }
    std::string Read(const std::string& name) const { return ReadFileBytes(Path / name); }

    std::filesystem::path Path;
};
