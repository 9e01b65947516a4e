// ansiview FILE: shows a screen file on the console the way the door shows
// it to the sysop, and waits for a key. For previewing screen files.
#include "platform/platform.h"
#include "term/term.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: ansiview FILE\n");
        return 1;
    }
    const std::string path = argv[1];
    // The whole file is read before the console starts, so that a problem
    // with it is reported on a terminal in its normal state.
    TTextFile file;
    if (!file.Open(path)) {
        const int error = file.Error();
        std::fprintf(stderr, "ansiview: cannot open %s: %s\n", path.c_str(),
                     error != 0 ? std::strerror(error) : "not a regular file");
        return 1;
    }
    std::string bytes;
    while (!file.Eof()) bytes += static_cast<char>(file.ReadByte());
    if (file.Error() != 0) {
        std::fprintf(stderr, "ansiview: cannot read %s: %s\n", path.c_str(),
                     std::strerror(file.Error()));
        return 1;
    }
    file.Close();

    AnsiInit();
    AnsiReset();
    ConsoleOpen();
    // One character per write, colour codes translated, as the door sends
    // a screen file.
    for (const char c : bytes) {
        TText one(std::string_view(&c, 1));
        TranslateColorCodes(one);
        AnsiWriteLocal(one);
    }
    AnsiReset();
    ConsoleReadKey();
    ExitProgram(0);
}
