// What the fuzz targets share: a check that stops the run with a message (so
// that libFuzzer keeps the input that broke an invariant), the input as a
// file the door can open by name, and a plain line splitter to compare the
// text-file reader with.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#define FUZZ_CHECK(cond) ((cond) ? (void)0 : FuzzFail(#cond, __FILE__, __LINE__))

[[noreturn]] inline void FuzzFail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    std::abort();
}

inline std::string_view FuzzBytes(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A memory file reached through /proc/self/fd: a regular file for the text
// reader, opened afresh by name at every run, and nothing written to disk.
class TFuzzFile {
  public:
    TFuzzFile() {
        Fd = memfd_create("zavrin-fuzz", MFD_CLOEXEC);
        if (Fd < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        Name = "/proc/self/fd/" + std::to_string(Fd);
    }
    TFuzzFile(const TFuzzFile&) = delete;
    TFuzzFile& operator=(const TFuzzFile&) = delete;
    ~TFuzzFile() { close(Fd); }

    void Fill(std::string_view bytes) {
        if (ftruncate(Fd, 0) != 0 ||
            pwrite(Fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
            std::perror("memory file");
            std::abort();
        }
    }
    const std::string& Path() const { return Name; }

  private:
    int Fd = -1;
    std::string Name;
};

// The lowest descriptor number that is free: unchanged across a call that
// closes every file it opens.
inline int LowestFreeFd() {
    const int fd = dup(0);
    if (fd >= 0) close(fd);
    return fd;
}

struct TRefLine {
    std::string Text;   // the whole line, not cut
    std::string Ending; // "\r", "\n", "\r\n" or empty at the end of the text
};

// Lines as the door reads a text file: the text ends at the first byte 26;
// CR, LF or CR LF end a line; a line ending at the end of the text is the
// last one.
inline std::vector<TRefLine> ReferenceLines(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find('\x1a'));
    std::vector<TRefLine> lines;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t end = std::min(bytes.find_first_of("\r\n", pos), bytes.size());
        TRefLine line{std::string(bytes.substr(pos, end - pos)), ""};
        pos = end;
        if (pos < bytes.size()) {
            const bool crlf =
                bytes[pos] == '\r' && pos + 1 < bytes.size() && bytes[pos + 1] == '\n';
            line.Ending = bytes.substr(pos, crlf ? 2 : 1);
            pos += line.Ending.size();
        }
        lines.push_back(std::move(line));
    }
    return lines;
}
