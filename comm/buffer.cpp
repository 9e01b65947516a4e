#include "buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

TCommBuffer::TCommBuffer(std::int32_t Capacity)
    : Size(std::max<std::int32_t>(Capacity, 0)),
      Data(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(Size)]()) {}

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
    const std::int32_t first = First.load();
    if (n > 0) std::memmove(Dest, Data.get() + first, static_cast<std::size_t>(n));
    if (Remove) {
        if (n == used) {
            First.store(0);
            Last.store(-1);
        } else {
            First.store(first + n);
            Last.store(Last.load() - n);
        }
    }
    return n;
}
