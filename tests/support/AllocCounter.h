#pragma once

#include <cstdint>

/** Counts heap allocations made on the calling thread while a scope is armed.
    Used to show that audio-thread code allocates nothing. */
namespace TestAlloc
{
    struct Scope
    {
        Scope() noexcept;
        ~Scope();
        /** Allocations made on this thread since the scope began. */
        std::int64_t count() const noexcept;

    private:
        std::int64_t start;
    };
}
