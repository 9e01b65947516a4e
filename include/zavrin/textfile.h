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

// Counts the lines of a text fed in pieces, by the rules of ReadLine: a line
// ends at CR, LF or CR LF, byte 26 ends the text, and a last line without a
// line end counts when it holds a byte. The last line read is kept with its
// first 255 bytes, as ReadLine would leave it. The count is 64 bits wide, so
// no file can overflow it.
struct TLineCounter {
    // Feeds the next bytes of the text; those after the end of the text
    // (byte 26) are ignored.
    void Feed(const std::uint8_t* bytes, std::size_t count);
    // The text has ended: a last line without a line end is counted.
    void Finish();

    TText Last() const { return TText(std::string_view(LastBytes, LastLength)); }

    std::int64_t Lines = 0;
    bool Ended = false; // byte 26 was seen

  private:
    void EndLine();

    char Current[TText::MaxLength] = {};
    std::size_t CurrentLength = 0;
    char LastBytes[TText::MaxLength] = {};
    std::size_t LastLength = 0;
    bool LineStarted = false;
    bool AfterCr = false;
};

// Called after every TextFileWorkBytes bytes a file reads, so that a long read
// (a huge file) can look at stop signals and limits meanwhile.
inline constexpr std::size_t TextFileWorkBytes = 65536;
using TFileWorkHook = void (*)();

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
    // Reads up to Max bytes of the text into Dest, stopping before a 26 and
    // at the physical end: what a loop of ReadByte while not Eof would read.
    std::size_t ReadText(std::uint8_t* dest, std::size_t max);
    // Reads the rest of the text in large blocks and counts its lines, as a
    // loop of ReadLine until Eof would; Last gets the last line (empty if
    // there was none). Afterwards the file is at its end.
    std::int64_t CountLines(TText& last);

    // The hook runs from the reads of this file (nullptr: none). It may end
    // the program, or call Abandon.
    void SetWorkHook(TFileWorkHook hook) { WorkHook = hook; }
    // The rest of the text is not wanted any more: from now on the file acts
    // as at its end, until Rewind.
    void Abandon() { Abandoned = true; }
    bool WasAbandoned() const { return Abandoned; }

    // errno of the last failed open, read or rewind; 0 if none.
    int Error() const { return LastError; }

  private:
    int Peek();
    int Next();

    void CountWork(std::size_t bytes);

    std::FILE* File = nullptr;
    int LastError = 0;
    TFileWorkHook WorkHook = nullptr;
    std::size_t WorkBytes = 0;
    bool Abandoned = false;
};
