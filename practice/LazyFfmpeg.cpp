/*
 * Opens FFmpeg's shared libraries at run time on the first call to api() or available() and hands
 * out one table of function pointers bound from them. The list of file names is shared state:
 * load() takes it, which freezes it, so a test's own names count only when they are set before
 * that first call. The outcome of the single attempt, good or bad, is kept for the life of the
 * process, so a failure is not retried. After a failure every pointer in the table is null, so
 * callers have to check loaded or available() before calling through one.
 */
#include "practice/LazyFfmpeg.h"

#include "common/LazyLibrary.h"
#include "common/UnityId.h"

#include <dlfcn.h>

#include <cstdio>

namespace ZB::LazyFfmpeg
{
namespace TOV_UNITY_ID
{
namespace
{
    // The major versions the reader was built against: their layouts of the contexts, frames
    // and packets are the ones it reads. The first library is the one the others use.
    LazyLibraryNames names ({ "libavutil.so." AV_STRINGIFY (LIBAVUTIL_VERSION_MAJOR),
                              "libswresample.so." AV_STRINGIFY (LIBSWRESAMPLE_VERSION_MAJOR),
                              "libavcodec.so." AV_STRINGIFY (LIBAVCODEC_VERSION_MAJOR),
                              "libavformat.so." AV_STRINGIFY (LIBAVFORMAT_VERSION_MAJOR) });

    template <typename Fn>
    void bind (void* const* libraries, size_t count, Fn& fn, const char* name, std::string& missing)
    {
        // The result can be dropped: a function that is not found leaves its name in missing,
        // which load() checks once after all the bindings.
        bindLibraryFunction (libraries, count, fn, name, missing);
    }

    Api load()
    {
        const auto tryNames = names.takeForLoading();

        Api api;
        std::vector<void*> libraries;
        // A host that uses FFmpeg itself keeps its own log settings; only a copy this loader
        // brings in is told to keep quiet about damaged songs.
        bool firstUser = false;
        for (const auto& name : tryNames)
        {
            // True only in the first round, since a failed open ends the loop. The probe has to
            // come before the real open below, which would itself make the library present.
            if (libraries.empty())
            {
                // RTLD_NOLOAD loads nothing: it gives a handle only when the library is in the
                // process already. That handle counts as a reference, hence the dlclose.
                auto* already = ::dlopen (name.c_str(), RTLD_NOW | RTLD_NOLOAD);
                firstUser = already == nullptr;
                if (already != nullptr)
                    ::dlclose (already);
            }
            // Never closed: a host may use the same libraries, and a song may be read again.
            auto* library = ::dlopen (name.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (library == nullptr)
            {
                // Reading dlerror() also clears it, so the text is fetched once and kept; it may
                // be null.
                const auto* text = ::dlerror();
                api.error = "could not load " + name + (text != nullptr ? " (" + std::string (text) + ")" : std::string());
                break;
            }
            libraries.push_back (library);
        }

        if (api.error.empty())
        {
            const auto* l = libraries.data();
            const auto n = libraries.size();
            std::string missing;
            // Each function is looked for in all the libraries in their order, so nothing here has
            // to say which library holds which function.
            bind (l, n, api.malloc, "av_malloc", missing);
            bind (l, n, api.free, "av_free", missing);
            bind (l, n, api.dictSet, "av_dict_set", missing);
            bind (l, n, api.dictFree, "av_dict_free", missing);
            bind (l, n, api.frameAlloc, "av_frame_alloc", missing);
            bind (l, n, api.frameFree, "av_frame_free", missing);
            bind (l, n, api.frameUnref, "av_frame_unref", missing);
            bind (l, n, api.logSetLevel, "av_log_set_level", missing);
            bind (l, n, api.packetAlloc, "av_packet_alloc", missing);
            bind (l, n, api.packetFree, "av_packet_free", missing);
            bind (l, n, api.packetUnref, "av_packet_unref", missing);
            bind (l, n, api.findDecoderByName, "avcodec_find_decoder_by_name", missing);
            bind (l, n, api.codecAlloc, "avcodec_alloc_context3", missing);
            bind (l, n, api.codecFree, "avcodec_free_context", missing);
            bind (l, n, api.parametersToContext, "avcodec_parameters_to_context", missing);
            bind (l, n, api.codecOpen, "avcodec_open2", missing);
            bind (l, n, api.sendPacket, "avcodec_send_packet", missing);
            bind (l, n, api.receiveFrame, "avcodec_receive_frame", missing);
            bind (l, n, api.findInputFormat, "av_find_input_format", missing);
            bind (l, n, api.formatAlloc, "avformat_alloc_context", missing);
            bind (l, n, api.openInput, "avformat_open_input", missing);
            bind (l, n, api.closeInput, "avformat_close_input", missing);
            bind (l, n, api.readFrame, "av_read_frame", missing);
            bind (l, n, api.ioAlloc, "avio_alloc_context", missing);
            bind (l, n, api.ioFree, "avio_context_free", missing);
            bind (l, n, api.swrAllocSetOpts, "swr_alloc_set_opts2", missing);
            bind (l, n, api.swrInit, "swr_init", missing);
            bind (l, n, api.swrConvert, "swr_convert", missing);
            bind (l, n, api.swrFree, "swr_free", missing);
            // On a gap the whole table is replaced, which drops the pointers bound so far: a
            // caller sees either a complete table or an empty one with the reason.
            if (missing.empty())
                api.loaded = true;
            else
                api = Api{ .error = "FFmpeg's libraries lack " + missing };
        }

        if (api.loaded && firstUser)
            api.logSetLevel (AV_LOG_QUIET);
        if (!api.loaded)
            std::fprintf (stderr, "Tovmark: no M4A or WMA songs: %s\n", api.error.c_str());
        return api;
    }
} // namespace
} // namespace TOV_UNITY_ID

const Api& api()
{
    // A function-local static is initialised once even when several threads arrive together; the
    // others wait for load() to finish and then share its result.
    static const Api loaded = TOV_UNITY_ID::load();
    return loaded;
}

bool available() { return api().loaded; }

std::vector<std::string> libraryNames() { return TOV_UNITY_ID::names.current(); }

void setLibraryNamesForTests (std::vector<std::string> newNames) { TOV_UNITY_ID::names.replaceUnlessTaken (std::move (newNames)); }
} // namespace ZB::LazyFfmpeg
