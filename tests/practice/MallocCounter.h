#pragma once

#include <cstdint>

/** Counts calls into the C allocator (malloc, calloc, realloc, free and the aligned forms)
    made on the calling thread while a scope is armed. Unlike TestAlloc it also sees what
    shared libraries such as Rubber Band allocate or free. */
namespace MallocCounter
{
/** False in builds where the allocator is not replaced (sanitizers). */
bool active() noexcept;

struct Scope
{
    Scope() noexcept;
    ~Scope();
    /** Allocations and frees made on this thread since the scope began. */
    std::int64_t allocations() const noexcept;
    std::int64_t frees() const noexcept;

private:
    std::int64_t startAllocs, startFrees;
};
} // namespace MallocCounter
