#include "platform/MappedMemory.h"
#include <malloc.h>
#include <sys/mman.h>

void *MapMemory(size_t ABytes)
{
    if (ABytes == 0)
        return nullptr;
    void *memory = mmap(nullptr, ABytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        throw std::bad_alloc();
    return memory;
}

void UnmapMemory(void *AMemory, size_t ABytes) noexcept
{
    if (AMemory && ABytes)
        munmap(AMemory, ABytes);
}

void ReturnFreedMemory() noexcept
{
    malloc_trim(0);
}
