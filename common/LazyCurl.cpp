// Loading libcurl with the module pulls in some thirty libraries (TLS, Kerberos, LDAP, SSH,
// RTMP...) whose loading and start-up code take a large share of the time a host waits for
// the plug-in, though most sessions never make a request. The curl functions JUCE calls are
// defined here and reach the library through pointers filled when it is first needed.

#include "LazyCurl.h"

#include "LazyLibrary.h"

// The functions below are defined with their exact types; the header's C type-checking
// wrappers would get in the way.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>

namespace ZB::LazyCurl
{
namespace
{
    // The table the curl functions below call through. Each pointer takes its type from curl's own
    // declaration, so a call is checked against the header although the address comes from a
    // lookup by name. The pointers may be used only when loaded is true; otherwise all of them are
    // null and error says why.
    struct Api
    {
        decltype (&::curl_easy_init) easyInit = nullptr;
        decltype (&::curl_easy_setopt) easySetopt = nullptr;
        decltype (&::curl_easy_cleanup) easyCleanup = nullptr;
        decltype (&::curl_easy_getinfo) easyGetinfo = nullptr;
        decltype (&::curl_multi_add_handle) multiAddHandle = nullptr;
        decltype (&::curl_multi_cleanup) multiCleanup = nullptr;
        decltype (&::curl_multi_fdset) multiFdset = nullptr;
        decltype (&::curl_multi_info_read) multiInfoRead = nullptr;
        decltype (&::curl_multi_init) multiInit = nullptr;
        decltype (&::curl_multi_perform) multiPerform = nullptr;
        decltype (&::curl_multi_remove_handle) multiRemoveHandle = nullptr;
        decltype (&::curl_multi_timeout) multiTimeout = nullptr;
        decltype (&::curl_slist_append) slistAppend = nullptr;
        decltype (&::curl_slist_free_all) slistFreeAll = nullptr;
        decltype (&::curl_version_info) versionInfo = nullptr;
        bool loaded = false;
        std::string error;
    };

    // Tried in this order, so the second name counts only when the first cannot be opened. The
    // list locks itself and is frozen once load() takes it.
    LazyLibraryNames names ({ "libcurl.so.4", "libcurl-gnutls.so.4" });

    // Hands over the one library as an array of length 1. The pointer must still be null on entry,
    // because the lookup stops as soon as it is set.
    template <typename Fn>
    bool bind (void* library, Fn& fn, const char* name, std::string& missing)
    {
        return bindLibraryFunction (&library, 1, fn, name, missing);
    }

    // Runs once, from the static in api(). Either every function is bound and loaded is true, or
    // the result holds only an error.
    Api load()
    {
        const auto tryNames = names.takeForLoading();

        Api api;
        void* library = nullptr;
        std::string why;
        for (const auto& name : tryNames)
        {
            // Never closed: curl keeps process-wide state once used.
            library = ::dlopen (name.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (library != nullptr)
                break;
            // dlerror runs after every failed attempt, which also clears its pending message, but
            // only the first text is kept. If both names fail, the reason reported is the one for
            // libcurl.so.4.
            if (const auto* text = ::dlerror(); why.empty() && text != nullptr)
                why = text;
        }

        if (library == nullptr)
        {
            api.error = "could not load libcurl (" + why + ")";
        }
        else
        {
            std::string missing;
            bool all = bind (library, api.easyInit, "curl_easy_init", missing);
            // bind stands left of && so that it runs even after an earlier lookup failed. The
            // message still names only the first gap: with curl_easy_cleanup and
            // curl_multi_timeout both absent it reads "libcurl lacks curl_easy_cleanup".
            all = bind (library, api.easySetopt, "curl_easy_setopt", missing) && all;
            all = bind (library, api.easyCleanup, "curl_easy_cleanup", missing) && all;
            all = bind (library, api.easyGetinfo, "curl_easy_getinfo", missing) && all;
            all = bind (library, api.multiAddHandle, "curl_multi_add_handle", missing) && all;
            all = bind (library, api.multiCleanup, "curl_multi_cleanup", missing) && all;
            all = bind (library, api.multiFdset, "curl_multi_fdset", missing) && all;
            all = bind (library, api.multiInfoRead, "curl_multi_info_read", missing) && all;
            all = bind (library, api.multiInit, "curl_multi_init", missing) && all;
            all = bind (library, api.multiPerform, "curl_multi_perform", missing) && all;
            all = bind (library, api.multiRemoveHandle, "curl_multi_remove_handle", missing) && all;
            all = bind (library, api.multiTimeout, "curl_multi_timeout", missing) && all;
            all = bind (library, api.slistAppend, "curl_slist_append", missing) && all;
            all = bind (library, api.slistFreeAll, "curl_slist_free_all", missing) && all;
            all = bind (library, api.versionInfo, "curl_version_info", missing) && all;
            // A partly filled table is thrown away, so callers need to test only loaded and never
            // a single pointer. The replacement is filled by position: a new function pointer in
            // Api needs one more {} before false.
            if (all)
                api.loaded = true;
            else
                api = Api{ {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, false, "libcurl lacks " + missing };
        }

        if (!api.loaded)
            std::fprintf (stderr, "Tovmark: no network requests: %s\n", api.error.c_str());
        return api;
    }

    // The first caller runs load() while other threads wait in the static's initialisation. A
    // failure is kept as well, so there is no second attempt in this process.
    const Api& api()
    {
        static const Api loaded = load();
        return loaded;
    }
} // namespace

bool available() { return api().loaded; }

std::string loadError()
{
    // Asking for the error must not itself start the load, hence the test first. If another thread
    // is loading at that moment, api() waits for it to finish.
    return names.wasTaken() ? api().error : std::string();
}

std::vector<std::string> libraryNames() { return names.current(); }

void setLibraryNamesForTests (std::vector<std::string> newNames) { names.replaceUnlessTaken (std::move (newNames)); }
} // namespace ZB::LazyCurl

//==============================================================================
// The functions JUCE's network code calls, with curl's own names and types. Inside the
// module they stay local (its export list), so a host's own libcurl is never displaced.
using ZB::LazyCurl::api;

// C linkage gives these definitions the plain symbol names that callers of curl's header link to.
extern "C"
{
    CURL* curl_easy_init()
    {
        return api().loaded ? api().easyInit() : nullptr;
    }

    CURLcode curl_easy_setopt (CURL* handle, CURLoption option, ...)
    {
        if (!api().loaded)
            return CURLE_FAILED_INIT;

        // The option's number says the type of its one argument.
        va_list args;
        va_start (args, option);
        CURLcode result;
        // A variadic call cannot be passed on as it is, so the argument is read with its real type
        // and given again. The ranges are tested in ascending order: CURLOPT_TIMEOUT (13) is read
        // as a long, CURLOPT_URL (10002) as an object pointer, CURLOPT_WRITEFUNCTION (20011) as a
        // function pointer. Number options therefore need a real long from the caller, not an int.
        if (option < CURLOPTTYPE_OBJECTPOINT)
            result = api().easySetopt (handle, option, va_arg (args, long));
        else if (option < CURLOPTTYPE_FUNCTIONPOINT)
            result = api().easySetopt (handle, option, va_arg (args, void*));
        else if (option < CURLOPTTYPE_OFF_T)
            result = api().easySetopt (handle, option, va_arg (args, void (*)()));
        else if (option < CURLOPTTYPE_BLOB)
            result = api().easySetopt (handle, option, va_arg (args, curl_off_t));
        else
            result = api().easySetopt (handle, option, va_arg (args, void*));
        va_end (args);
        return result;
    }

    void curl_easy_cleanup (CURL* handle)
    {
        // Without the library no handle was ever given out, so there is nothing to free.
        if (api().loaded)
            api().easyCleanup (handle);
    }

    // When libcurl is absent the caller's variable is left unwritten, so the return code must be
    // checked before it is read.
    CURLcode curl_easy_getinfo (CURL* handle, CURLINFO info, ...)
    {
        if (!api().loaded)
            return CURLE_FAILED_INIT;

        // Every kind of information is written through a pointer.
        va_list args;
        va_start (args, info);
        const auto result = api().easyGetinfo (handle, info, va_arg (args, void*));
        va_end (args);
        return result;
    }

    // Without the library curl_multi_init gave null, so a bad handle is the fitting answer here
    // and in the other multi functions.
    CURLMcode curl_multi_add_handle (CURLM* multi, CURL* handle)
    {
        return api().loaded ? api().multiAddHandle (multi, handle) : CURLM_BAD_HANDLE;
    }

    CURLMcode curl_multi_cleanup (CURLM* multi)
    {
        return api().loaded ? api().multiCleanup (multi) : CURLM_BAD_HANDLE;
    }

    // On failure neither the sets nor maxFd are touched.
    CURLMcode curl_multi_fdset (CURLM* multi, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet, int* maxFd)
    {
        return api().loaded ? api().multiFdset (multi, readSet, writeSet, exceptSet, maxFd) : CURLM_BAD_HANDLE;
    }

    CURLMsg* curl_multi_info_read (CURLM* multi, int* left)
    {
        if (api().loaded)
            return api().multiInfoRead (multi, left);
        // Zero messages left and a null result end a caller's loop that drains the queue.
        if (left != nullptr)
            *left = 0;
        return nullptr;
    }

    CURLM* curl_multi_init()
    {
        return api().loaded ? api().multiInit() : nullptr;
    }

    CURLMcode curl_multi_perform (CURLM* multi, int* running)
    {
        return api().loaded ? api().multiPerform (multi, running) : CURLM_BAD_HANDLE;
    }

    CURLMcode curl_multi_remove_handle (CURLM* multi, CURL* handle)
    {
        return api().loaded ? api().multiRemoveHandle (multi, handle) : CURLM_BAD_HANDLE;
    }

    CURLMcode curl_multi_timeout (CURLM* multi, long* milliseconds)
    {
        return api().loaded ? api().multiTimeout (multi, milliseconds) : CURLM_BAD_HANDLE;
    }

    // Null means failure, as in curl itself; on success the caller must go on with the returned
    // pointer.
    curl_slist* curl_slist_append (curl_slist* list, const char* text)
    {
        return api().loaded ? api().slistAppend (list, text) : nullptr;
    }

    void curl_slist_free_all (curl_slist* list)
    {
        if (api().loaded)
            api().slistFreeAll (list);
    }

    // The result can be null here, so test it before reading a field.
    curl_version_info_data* curl_version_info (CURLversion age)
    {
        return api().loaded ? api().versionInfo (age) : nullptr;
    }
}
