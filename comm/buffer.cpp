#include "buffer.h"

#include <algorithm>
#include <cstring>
#include <sys/mman.h>

namespace {

// Anonymous pages come zero-filled and take memory only once written.
std::uint8_t* MapArea(std::size_t Bytes) {
    if (Bytes == 0) return nullptr;
    void* area = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return area == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(area);
}

} // namespace

void TCommBuffer::TUnmap::operator()(std::uint8_t* Area) const {
    if (Area != nullptr) munmap(Area, Bytes);
}

TCommBuffer::TCommBuffer(std::int32_t Capacity)
    : Size(std::max<std::int32_t>(Capacity, 0)),
      Data(MapArea(static_cast<std::size_t>(Size)), TUnmap{static_cast<std::size_t>(Size)}) {}

std::int32_t TCommBuffer::Put(const void* Src, std::int32_t Count) {
    if (Count <= 0 || Src == nullptr || !Data) return 0;
    const std::int32_t used = UsedCount();
    const std::int32_t n = std::min(Count, Size - used);
    if (n <= 0) return 0;
    std::int32_t first = First.load();
    // Bytes move to the front only when the new ones would run past the end.
    if (first > 0 && first + used + n > Size) {
        std::memmove(Data.get(), Data.get() + first, static_cast<std::size_t>(used));
        first = 0;
        First.store(0);
    }
    std::memmove(Data.get() + first + used, Src, static_cast<std::size_t>(n));
    Last.store(Last.load() + n);
    return n;
}

std::int32_t TCommBuffer::Get(void* Dest, std::int32_t Count, bool Remove) {
    if (Count < 0 || !Data) return 0;
    const std::int32_t used = UsedCount();
    const std::int32_t n = std::min(Count, used);
    if (n > 0 && Dest == nullptr) return 0;
    if (n > 0) std::memmove(Dest, Data.get() + First.load(), static_cast<std::size_t>(n));
    return Remove ? Drop(n) : n;
}

std::int32_t TCommBuffer::Drop(std::int32_t Count) {
    if (Count < 0 || !Data) return 0;
    const std::int32_t used = UsedCount();
    const std::int32_t n = std::min(Count, used);
    if (n == used) {
        First.store(0);
        Last.store(-1);
    } else {
        First.store(First.load() + n);
        Last.store(Last.load() - n);
    }
    return n;
}
