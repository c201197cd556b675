#pragma once
#include <cstddef>
#include <new>

// Memory mapped from the system for one large array and unmapped when it is freed, so that it is
// given back at once: the heap keeps what is freed in it for later, which lets a load that moves
// records from many arrays into one hold both at its peak.
void *MapMemory(size_t ABytes);
void UnmapMemory(void *AMemory, size_t ABytes) noexcept;

template <class T>
struct TMappedAllocator {
    using value_type = T;
    TMappedAllocator() noexcept = default;
    template <class U>
    TMappedAllocator(const TMappedAllocator<U> &) noexcept {}
    T *allocate(size_t ACount) { return static_cast<T *>(MapMemory(ACount * sizeof(T))); }
    void deallocate(T *AMemory, size_t ACount) noexcept { UnmapMemory(AMemory, ACount * sizeof(T)); }
    template <class U>
    bool operator==(const TMappedAllocator<U> &) const noexcept { return true; }
};

// Gives the system back the memory freed since: the heap keeps what a large piece of work freed
// (decoding threads' buffers, sort arrays) for later otherwise, for as long as the process runs.
void ReturnFreedMemory() noexcept;
