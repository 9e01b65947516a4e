/*
 * Reads text files by the DOS rules: LF, CR or CR LF ends a line, and byte 26 ends the text.
 * Opening goes through a helper that admits only regular files, and the descriptor then belongs to
 * the stdio stream until that is closed. Line and block reads stop in front of the 26, so a later
 * read meets it again. A read error is kept in LastError and otherwise looks like the end of the
 * file. Bytes read are added up so that a hook can run at intervals, and lines are counted by
 * feeding whole blocks to a counter that keeps its state between them.
 */
#include "textfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Zero-filled pages of the system's, given back when it goes.
struct TMappedBlock {
    explicit TMappedBlock(std::size_t size) : Size(size) {
        void* area =
            mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // mmap reports failure as MAP_FAILED, not as null; turned into null here, one test serves
        // the destructor and CountLines.
        Data = area == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(area);
    }
    ~TMappedBlock() {
        if (Data != nullptr) munmap(Data, Size);
    }
    TMappedBlock(const TMappedBlock&) = delete;
    TMappedBlock& operator=(const TMappedBlock&) = delete;

    std::uint8_t* Data = nullptr;
    const std::size_t Size;
};
constexpr int CtrlZ = 26;

// Opens without blocking (a FIFO would otherwise wait for a writer) and
// keeps the descriptor only for a regular file.
int OpenRegular(const std::string& path, int& error) {
    // O_NOCTTY keeps a terminal named by the path from becoming the controlling one before its
    // type is checked.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // After a failed fstat the zeroed st is no directory, so the error is EINVAL.
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}
} // namespace

TFileState FileState(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        // ENOTDIR, a plain file used as a directory within the path, counts as missing too; other
        // failures mean that something may be there.
        return errno == ENOENT || errno == ENOTDIR || path.empty() ? TFileState::Missing
                                                                   : TFileState::Unreadable;
    }
    int error = 0;
    const int fd = OpenRegular(path, error);
    if (fd < 0) return TFileState::Unreadable;
    ::close(fd);
    return TFileState::Readable;
}

void TLineCounter::EndLine() {
    ++Lines;
    std::memcpy(LastBytes, Current, CurrentLength);
    LastLength = CurrentLength;
    CurrentLength = 0;
    LineStarted = false;
}

// Files of millions of empty lines are counted byte by byte, so the common
// bytes take the shortest way.
void TLineCounter::Feed(const std::uint8_t* bytes, std::size_t count) {
    const std::uint8_t* p = bytes;
    const std::uint8_t* const end = bytes + count;
    while (p < end && !Ended) {
        const std::uint8_t c = *p++;
        if (c == '\n') {
            if (AfterCr) {
                AfterCr = false;
            } else if (!LineStarted) {
                ++Lines;
                LastLength = 0;
            } else {
                EndLine();
            }
        } else if (c == '\r') {
            EndLine();
            AfterCr = true;
        } else if (c == CtrlZ) {
            Ended = true;
        } else {
            AfterCr = false;
            LineStarted = true;
            // Bytes past MaxLength are dropped to stay within Current, but the line still counts
            // as one.
            if (CurrentLength < TText::MaxLength) Current[CurrentLength++] = static_cast<char>(c);
        }
    }
}

void TLineCounter::Finish() {
    // Text after the last line end is a line of its own; a file that closes with a line end gains
    // none.
    if (LineStarted) EndLine();
}

TTextFile::~TTextFile() {
    Close();
}

bool TTextFile::Open(const std::string& path) {
    Close();
    LastError = 0;
    const int fd = OpenRegular(path, LastError);
    if (fd < 0) return false;
    File = fdopen(fd, "rb");
    if (File == nullptr) {
        // Saved first, since close may change errno.
        LastError = errno;
        ::close(fd);
        return false;
    }
    return true;
}

void TTextFile::Close() {
    if (File != nullptr) std::fclose(File);
    File = nullptr;
}

bool TTextFile::Rewind() {
    if (File == nullptr) return false;
    Abandoned = false;
    if (std::fseek(File, 0, SEEK_SET) != 0) {
        LastError = errno;
        return false;
    }
    std::clearerr(File);
    return true;
}

void TTextFile::CountWork(std::size_t bytes) {
    WorkBytes += bytes;
    if (WorkBytes < TextFileWorkBytes) return;
    // Back to zero before the hook runs; bytes beyond the threshold are not carried over.
    WorkBytes = 0;
    if (WorkHook != nullptr) WorkHook();
}

int TTextFile::Peek() {
    if (File == nullptr || Abandoned) return EOF;
    const int c = getc_unlocked(File);
    if (c == EOF) {
        if (std::ferror(File)) LastError = errno != 0 ? errno : EIO;
        return EOF;
    }
    std::ungetc(c, File);
    return c;
}

int TTextFile::Next() {
    if (File == nullptr || Abandoned) return EOF;
    CountWork(1);
    const int c = getc_unlocked(File);
    if (c == EOF && std::ferror(File)) LastError = errno != 0 ? errno : EIO;
    return c;
}

bool TTextFile::Eof() {
    const int c = Peek();
    return c == EOF || c == CtrlZ;
}

// At the end of the text the result is an empty line, just as for a blank one, so a caller tells
// them apart with Eof beforehand.
void TTextFile::ReadLine(TText& line) {
    line.clear();
    std::string& raw = line.Raw();
    for (;;) {
        const int c = Peek();
        if (c == EOF || c == CtrlZ) return; // the end marker stays unread
        Next();
        if (c == '\n') return;
        if (c == '\r') {
            if (Peek() == '\n') Next();
            return;
        }
        if (raw.size() < TText::MaxLength) raw.push_back(static_cast<char>(c));
    }
}

std::uint8_t TTextFile::ReadByte() {
    const int c = Next();
    // The end of the file comes out as 26, the same as a stored marker, which this call does
    // consume.
    return c == EOF ? CtrlZ : static_cast<std::uint8_t>(c);
}

// A block is taken at once and the file put back to just before a 26 in it:
// a title is read in runs, and 26 comes once, at its end.
std::size_t TTextFile::ReadText(std::uint8_t* dest, std::size_t max) {
    if (File == nullptr || Abandoned || max == 0) return 0;
    std::size_t n = std::fread(dest, 1, max, File);
    if (n < max && std::ferror(File)) LastError = errno != 0 ? errno : EIO;
    if (const void* end = std::memchr(dest, CtrlZ, n); end != nullptr) {
        const std::size_t kept =
            static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - dest);
        // With 10 bytes read and the 26 at index 4, kept is 4 and the file goes back 6, onto the
        // 26; the next call then returns 0.
        if (std::fseek(File, -static_cast<long>(n - kept), SEEK_CUR) != 0) LastError = errno;
        n = kept;
    }
    CountWork(n);
    return n;
}

// Counts from the current position, so a count of the whole file needs a Rewind first.
std::int64_t TTextFile::CountLines(TText& last) {
    TLineCounter counter;
    if (File != nullptr) {
        // Mapped for the count alone: a door may run with a stack far
        // smaller than a block, and the heap would keep the block's pages
        // written for the rest of the session.
        const TMappedBlock block(TextFileWorkBytes);
        if (block.Data == nullptr) {
            LastError = ENOMEM;
            return 0;
        }
        while (!counter.Ended && !Abandoned) {
            const std::size_t n = std::fread(block.Data, 1, block.Size, File);
            counter.Feed(block.Data, n);
            if (n < block.Size) {
                if (std::ferror(File)) LastError = errno != 0 ? errno : EIO;
                break;
            }
            // A full block is TextFileWorkBytes long, so each one reaches the hook's threshold,
            // and Abandoned is looked at again before the next read.
            CountWork(n);
        }
    }
    counter.Finish();
    last = counter.Last();
    return counter.Lines;
}
