/*
 * Replaces the global new and delete operators so that each request through them raises a
 * per-thread counter before memory is taken from the C heap. A scope remembers the counter at its
 * start and reports the difference, so scopes can nest. Direct malloc calls are not counted.
 */
#include "AllocCounter.h"

#include <cstdlib>
#include <new>

namespace
{
    thread_local std::int64_t allocations = 0;

    void* allocate (std::size_t size)
    {
        ++allocations;
        // A zero-byte request still needs a non-null pointer, and malloc (0) may return null.
        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t align)
    {
        ++allocations;
        auto a = static_cast<std::size_t> (align);
        // Rounds up to a multiple of the alignment, as aligned_alloc expects: 40 bytes at 32
        // become 64.
        auto rounded = (size + a - 1) / a * a;
        if (void* p = std::aligned_alloc (a, rounded == 0 ? a : rounded))
            return p;
        throw std::bad_alloc();
    }
}

TestAlloc::Scope::Scope() noexcept : start (allocations) {}
TestAlloc::Scope::~Scope() = default;
// Call on the constructing thread; another thread would subtract from its own counter.
std::int64_t TestAlloc::Scope::count() const noexcept { return allocations - start; }

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
// Memory from malloc and aligned_alloc alike goes back through free.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
