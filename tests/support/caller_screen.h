// The caller's screen for tests: the bytes a caller receives, drawn by a
// terminal emulator of the xterm family (tests/support/caller_screen.py,
// pyte) that does not home the cursor on ESC[2J, on a window of any size,
// with the caller's cursor placed on a row of its own first.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// The interpreter Debian's python3-pyte is installed for.
#ifndef ZAVRIN_PYTHON3
#define ZAVRIN_PYTHON3 "/usr/bin/python3"
#endif

struct TCallerScreen {
    int Cols = 0, Rows = 0;
    int CursorCol = 0, CursorRow = 0; // 1-based; CursorCol is Cols + 1 at the edge
    std::vector<std::uint8_t> Chars;  // CP437 bytes, row by row
    std::vector<std::uint8_t> Attrs;  // PC attributes, row by row
    std::string Error;                // why there is no screen

    std::uint8_t Ch(int col, int row) const { return Chars[Index(col, row)]; }
    std::uint8_t Attr(int col, int row) const { return Attrs[Index(col, row)]; }
    // row's characters from col, count of them.
    std::string Text(int row, int col = 1, int count = -1) const {
        if (count < 0) count = Cols - col + 1;
        const std::size_t at = Index(col, row);
        return std::string(Chars.begin() + static_cast<long>(at),
                           Chars.begin() + static_cast<long>(at) + count);
    }

  private:
    std::size_t Index(int col, int row) const {
        return static_cast<std::size_t>((row - 1) * Cols + (col - 1));
    }
};

inline bool CallerScreenAvailable() {
    return std::system(ZAVRIN_PYTHON3 " -c 'import pyte' >/dev/null 2>&1") == 0;
}

// Renders bytes on a cols x rows caller window whose cursor was on
// cursorRow. With telnet set, the bytes are a telnet stream (commands dropped, IAC
// IAC one 255), as a caller's client reads them.
inline TCallerScreen RenderCallerScreen(const std::string& bytes, int cols, int rows, int cursorRow,
                                        bool telnet = false) {
    TCallerScreen s;
    char path[] = "/tmp/zavrin-caller-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        s.Error = "no temporary file";
        return s;
    }
    close(fd);
    std::ofstream(path, std::ios::binary) << bytes;
    const std::string command = std::string(ZAVRIN_PYTHON3) + " " + ZAVRIN_SOURCE_DIR +
                                "/tests/support/caller_screen.py " + (telnet ? "--telnet " : "") +
                                std::to_string(cols) + " " + std::to_string(rows) + " " +
                                std::to_string(cursorRow) + " " + path + " 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    unlink(path);

    s.Cols = cols;
    s.Rows = rows;
    s.Chars.assign(static_cast<std::size_t>(cols * rows), 0);
    s.Attrs.assign(static_cast<std::size_t>(cols * rows), 0);
    std::istringstream lines(out);
    int rowLines = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string kind, a, b;
        fields >> kind >> a >> b;
        if (kind == "cursor") {
            s.CursorCol = std::atoi(a.c_str());
            s.CursorRow = std::atoi(b.c_str());
            continue;
        }
        const int row = std::atoi(a.c_str());
        if ((kind != "C" && kind != "A") || row < 1 || row > rows ||
            b.size() != 2 * static_cast<std::size_t>(cols)) {
            s.Error = "unexpected output: " + out.substr(0, 400);
            return s;
        }
        std::vector<std::uint8_t>& target = kind == "C" ? s.Chars : s.Attrs;
        for (int col = 0; col < cols; ++col) {
            target[static_cast<std::size_t>((row - 1) * cols + col)] = static_cast<std::uint8_t>(
                std::strtol(b.substr(2 * static_cast<std::size_t>(col), 2).c_str(), nullptr, 16));
        }
        ++rowLines;
    }
    if (rowLines != 2 * rows) s.Error = "incomplete screen: " + out.substr(0, 400);
    return s;
}
