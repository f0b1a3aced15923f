#include "tools/update_helper/MappedRead.h"

#include <atomic>
#include <csetjmp>
#include <csignal>

namespace ZB::Helper
{
namespace
{
    /** The read under way on this thread: the bytes it may fail on, and where it goes back to. */
    struct Armed
    {
        sigjmp_buf* back = nullptr;
        const char* begin = nullptr;
        const char* end = nullptr;
    };

    // Initial-exec, so the handler reaches it without the lazy set-up (and allocation) that
    // other thread-local models may do on first use.
    thread_local Armed armed __attribute__ ((tls_model ("initial-exec")));

    struct sigaction previous{};

    void onBusError (int signal, siginfo_t* info, void*)
    {
        const auto* at = static_cast<const char*> (info->si_addr);
        if (info->si_code > 0 && armed.back != nullptr && at >= armed.begin && at < armed.end)
        {
            auto* back = armed.back;
            armed.back = nullptr;
            siglongjmp (*back, 1);
        }

        // Not a read of ours: what would have happened without this handler happens now. A
        // fault repeats once the handler returns; a signal sent by someone is sent again.
        ::sigaction (signal, &previous, nullptr);
        if (info->si_code <= 0)
            ::raise (signal);
    }

    void installHandler() noexcept
    {
        static const bool installed = []
        {
            struct sigaction action{};
            action.sa_sigaction = &onBusError;
            action.sa_flags = SA_SIGINFO;
            sigemptyset (&action.sa_mask);
            return ::sigaction (SIGBUS, &action, &previous) == 0;
        }();
        (void) installed;
    }
} // namespace

bool readMapped (std::string_view mapped, void (*read) (void*), void* context) noexcept
{
    installHandler();

    // The mask is saved and put back, so SIGBUS is not left blocked once the handler has
    // jumped out of itself.
    sigjmp_buf back;
    if (sigsetjmp (back, 1) != 0)
        return false;

    armed.begin = mapped.data();
    armed.end = mapped.data() + mapped.size();
    std::atomic_signal_fence (std::memory_order_seq_cst);
    armed.back = &back;
    std::atomic_signal_fence (std::memory_order_seq_cst);
    read (context);
    std::atomic_signal_fence (std::memory_order_seq_cst);
    armed.back = nullptr;
    return true;
}
} // namespace ZB::Helper
