#include "buffer.h"

#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Anonymous pages come zero-filled and take memory only once written.
std::uint8_t* MapArea(std::size_t bytes) {
    if (bytes == 0) return nullptr;
    void* area = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return area == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(area);
}

} // namespace

// The pages come back zero-filled when next written; no byte past Last is
// ever read, so nothing changes but the memory the process holds.
void TCommBuffer::GiveBack() {
    static const std::int32_t page = static_cast<std::int32_t>(sysconf(_SC_PAGESIZE));
    if (page > 0 && Reached > 2 * page && Size > page)
        madvise(Data.get() + page, static_cast<std::size_t>(Size - page), MADV_DONTNEED);
    Reached = 0;
}

void TCommBuffer::TUnmap::operator()(std::uint8_t* area) const {
    if (area != nullptr) munmap(area, Bytes);
}

TCommBuffer::TCommBuffer(std::int32_t capacity)
    : Size(std::max<std::int32_t>(capacity, 0)),
      Data(MapArea(static_cast<std::size_t>(Size)), TUnmap{static_cast<std::size_t>(Size)}) {}

std::int32_t TCommBuffer::Put(const void* src, std::int32_t count) {
    if (count <= 0 || src == nullptr || !Data) return 0;
    const std::int32_t used = UsedCount();
    const std::int32_t n = std::min(count, Size - used);
    if (n <= 0) return 0;
    std::int32_t first = First.load();
    // Bytes move to the front only when the new ones would run past the end.
    if (first > 0 && first + used + n > Size) {
        std::memmove(Data.get(), Data.get() + first, static_cast<std::size_t>(used));
        first = 0;
        First.store(0);
    }
    std::memmove(Data.get() + first + used, src, static_cast<std::size_t>(n));
    Reached = std::max(Reached, first + used + n);
    Last.store(Last.load() + n);
    return n;
}

std::int32_t TCommBuffer::Get(void* dest, std::int32_t count, bool remove) {
    if (count < 0 || !Data) return 0;
    const std::int32_t used = UsedCount();
    const std::int32_t n = std::min(count, used);
    if (n > 0 && dest == nullptr) return 0;
    if (n > 0) std::memmove(dest, Data.get() + First.load(), static_cast<std::size_t>(n));
    return remove ? Drop(n) : n;
}

std::int32_t TCommBuffer::Drop(std::int32_t count) {
    if (count < 0 || !Data) return 0;
    const std::int32_t used = UsedCount();
    const std::int32_t n = std::min(count, used);
    if (n == used) {
        First.store(0);
        Last.store(-1);
        GiveBack();
    } else {
        First.store(First.load() + n);
        Last.store(Last.load() - n);
    }
    return n;
}
