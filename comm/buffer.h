// TCommBuffer: a fixed-capacity byte queue whose stored bytes are one
// contiguous run in Data, from index First to First + Last.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// The buffer has no lock of its own: Put, Get and Clear run under the
// owner's lock for this buffer. UsedCount and FreeCount may be read from any
// thread without it; they only tell a waiting loop whether to go on waiting.
class TCommBuffer {
  public:
    // A negative capacity is taken as 0. Data, zero-filled, stays empty
    // (null) when it cannot be allocated; the ports check it. It is mapped
    // from the system, so that the pages a session never reaches (most of
    // the input buffer) take no memory.
    explicit TCommBuffer(std::int32_t capacity);
    TCommBuffer(const TCommBuffer&) = delete;
    TCommBuffer& operator=(const TCommBuffer&) = delete;

    // Stores min(count, FreeCount) bytes; returns how many.
    std::int32_t Put(const void* src, std::int32_t count);
    // Copies min(count, UsedCount) bytes from the front; takes them out of
    // the buffer only when remove is set.
    std::int32_t Get(void* dest, std::int32_t count, bool remove);
    // Takes min(count, UsedCount) bytes off the front without copying them
    // (bytes already copied out by a peek); returns how many. A buffer that
    // it empties after a screen's bytes went through it gives back its
    // pages past the first, so that a door waiting for keys holds only
    // what its waits touch.
    std::int32_t Drop(std::int32_t count);
    std::int32_t UsedCount() const { return Last.load() + 1; }
    std::int32_t FreeCount() const { return Size - UsedCount(); }
    // Empties the buffer; First stays where it is until a Put must move.
    void Clear() { Last.store(-1); }

    const std::int32_t Size;
    std::atomic<std::int32_t> First{0};
    std::atomic<std::int32_t> Last{-1};
    // The end of the part of Data written since the pages were last given
    // back; under the owner's lock like Put.
    std::int32_t Reached = 0;
    struct TUnmap {
        std::size_t Bytes = 0;
        void operator()(std::uint8_t* area) const;
    };
    std::unique_ptr<std::uint8_t[], TUnmap> Data;

  private:
    void GiveBack();
};
