// Files as the door reads them: existence, and text read line by line or
// byte by byte. Byte 26 (Ctrl-Z) ends the text; CR, LF or CR LF end a line;
// a line keeps its first 255 bytes and the rest of it is skipped.
#pragma once

#include "text.h"

#include <cstdint>
#include <cstdio>
#include <string>

enum class TFileState { Missing, Unreadable, Readable };

// Missing: no such name. Unreadable: it exists but cannot be opened for
// reading as a regular file (permissions, a directory, a device).
TFileState FileState(const std::string& path);

class TTextFile {
  public:
    TTextFile() = default;
    TTextFile(const TTextFile&) = delete;
    TTextFile& operator=(const TTextFile&) = delete;
    ~TTextFile();

    // Only regular files open; anything else could block or never end.
    bool Open(const std::string& path);
    bool IsOpen() const { return File != nullptr; }
    void Close();
    // Back to the first byte.
    bool Rewind();

    // True at the physical end or when the next byte is 26.
    bool Eof();
    // Reads one line; after the end of the text every line is empty.
    void ReadLine(TText& line);
    // Reads one byte; at the physical end it yields 26.
    std::uint8_t ReadByte();

    // errno of the last failed open, read or rewind; 0 if none.
    int Error() const { return LastError; }

  private:
    int Peek();
    int Next();

    std::FILE* File = nullptr;
    int LastError = 0;
};
