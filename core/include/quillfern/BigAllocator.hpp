#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace quillfern::detail {

// Allocates arrays of 2 MiB and more in their own mappings on transparent huge pages, where the
// system offers them, and smaller ones as usual. The first touch of a fresh page is what a big
// hosts file costs in a new process: one fault per 2 MiB instead of one per 4 KiB.
template <typename T>
struct BigAllocator {
    using value_type = T;
    static constexpr std::size_t hugePage = std::size_t{2} << 20;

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
        // Mapped one huge page longer, then trimmed to a 2 MiB boundary at both ends.
        void* p =
            ::mmap(nullptr, length + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        auto start = reinterpret_cast<std::uintptr_t>(p);
        auto aligned = (start + hugePage - 1) / hugePage * hugePage;
        if (aligned > start) ::munmap(p, aligned - start);
        std::size_t tail = start + length + hugePage - (aligned + length);
        if (tail) ::munmap(reinterpret_cast<void*>(aligned + length), tail);
        ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
        return reinterpret_cast<T*>(aligned);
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
