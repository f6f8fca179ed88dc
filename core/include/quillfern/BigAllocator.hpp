#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace quillfern::detail {

inline constexpr std::size_t hugePage = std::size_t{2} << 20;

// A mapping of `length` bytes (a multiple of hugePage) that starts on a 2 MiB boundary: mapped
// one huge page longer, then trimmed at both ends.
inline void* mapHugeAligned(std::size_t length) {
    void* p = ::mmap(nullptr, length + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    auto start = reinterpret_cast<std::uintptr_t>(p);
    auto aligned = (start + hugePage - 1) / hugePage * hugePage;
    if (aligned > start) ::munmap(p, aligned - start);
    std::size_t tail = start + length + hugePage - (aligned + length);
    if (tail) ::munmap(reinterpret_cast<void*>(aligned + length), tail);
    return reinterpret_cast<void*>(aligned);
}

// Allocates arrays of 2 MiB and more in their own mappings on transparent huge pages, where the
// system offers them, and smaller ones as usual. The first touch of a fresh page is what a big
// hosts file costs in a new process: one fault per 2 MiB instead of one per 4 KiB.
template <typename T>
struct BigAllocator {
    using value_type = T;

    BigAllocator() noexcept = default;
    template <typename U>
    BigAllocator(const BigAllocator<U>&) noexcept {}

    static std::size_t mappedLength(std::size_t n) {
        return (n * sizeof(T) + hugePage - 1) / hugePage * hugePage;
    }

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        if (n * sizeof(T) < hugePage) return std::allocator<T>().allocate(n);
        std::size_t length = mappedLength(n);
        void* p = mapHugeAligned(length);
        ::madvise(p, length, MADV_HUGEPAGE);
        return static_cast<T*>(p);
    }

    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) < hugePage) return std::allocator<T>().deallocate(p, n);
        ::munmap(p, mappedLength(n));
    }

    template <typename U>
    bool operator==(const BigAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace quillfern::detail
