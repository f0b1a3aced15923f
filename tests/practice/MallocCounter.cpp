#include "MallocCounter.h"

#include <cerrno>
#include <cstddef>

namespace
{
thread_local std::int64_t allocCount = 0;
thread_local std::int64_t freeCount = 0;
} // namespace

// The test binary replaces the C allocator's entry points with thin forwarders to glibc's
// own, so allocations made inside shared libraries are counted too. Sanitizers bring their
// own allocator; under them nothing is replaced and the counts stay at zero.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOV_COUNT_MALLOC 0
#else
#define TOV_COUNT_MALLOC 1
#endif

#if TOV_COUNT_MALLOC
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

extern "C"
{
    void* malloc (size_t size)
    {
        ++allocCount;
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        ++allocCount;
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, size_t size)
    {
        ++allocCount;
        return __libc_realloc (p, size);
    }

    void free (void* p)
    {
        if (p != nullptr)
            ++freeCount;
        __libc_free (p);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        ++allocCount;
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : ENOMEM;
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        ++allocCount;
        return __libc_memalign (alignment, size);
    }

    void* memalign (size_t alignment, size_t size)
    {
        ++allocCount;
        return __libc_memalign (alignment, size);
    }
}

#endif

bool MallocCounter::active() noexcept
{
    return TOV_COUNT_MALLOC != 0;
}

MallocCounter::Scope::Scope() noexcept
    : startAllocs (allocCount)
    , startFrees (freeCount)
{
}
MallocCounter::Scope::~Scope() = default;
std::int64_t MallocCounter::Scope::allocations() const noexcept { return allocCount - startAllocs; }
std::int64_t MallocCounter::Scope::frees() const noexcept { return freeCount - startFrees; }
