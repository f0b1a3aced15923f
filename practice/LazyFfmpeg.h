#pragma once

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include <string>
#include <vector>

namespace ZB
{
/** FFmpeg's libraries, opened when the first song that needs them is read rather than with the
    module: linked, they would bring some 140 libraries (codecs, network, GPU and subtitle
    libraries among them) into every host that loads the plug-in. Only the functions the song
    reader calls are looked up. Without the libraries, or with one of them lacking a function,
    nothing is available and the reason goes to the standard error once. */
namespace LazyFfmpeg
{
    /** The functions, each null until the libraries are loaded. */
    struct Api
    {
        decltype (&::av_malloc) malloc = nullptr;
        decltype (&::av_free) free = nullptr;
        decltype (&::av_dict_set) dictSet = nullptr;
        decltype (&::av_dict_free) dictFree = nullptr;
        decltype (&::av_frame_alloc) frameAlloc = nullptr;
        decltype (&::av_frame_free) frameFree = nullptr;
        decltype (&::av_frame_unref) frameUnref = nullptr;
        decltype (&::av_log_set_level) logSetLevel = nullptr;

        decltype (&::av_packet_alloc) packetAlloc = nullptr;
        decltype (&::av_packet_free) packetFree = nullptr;
        decltype (&::av_packet_unref) packetUnref = nullptr;
        decltype (&::avcodec_find_decoder_by_name) findDecoderByName = nullptr;
        decltype (&::avcodec_alloc_context3) codecAlloc = nullptr;
        decltype (&::avcodec_free_context) codecFree = nullptr;
        decltype (&::avcodec_parameters_to_context) parametersToContext = nullptr;
        decltype (&::avcodec_open2) codecOpen = nullptr;
        decltype (&::avcodec_send_packet) sendPacket = nullptr;
        decltype (&::avcodec_receive_frame) receiveFrame = nullptr;

        decltype (&::av_find_input_format) findInputFormat = nullptr;
        decltype (&::avformat_alloc_context) formatAlloc = nullptr;
        decltype (&::avformat_open_input) openInput = nullptr;
        decltype (&::avformat_close_input) closeInput = nullptr;
        decltype (&::av_read_frame) readFrame = nullptr;
        decltype (&::avio_alloc_context) ioAlloc = nullptr;
        decltype (&::avio_context_free) ioFree = nullptr;

        decltype (&::swr_alloc_set_opts2) swrAllocSetOpts = nullptr;
        decltype (&::swr_init) swrInit = nullptr;
        decltype (&::swr_convert) swrConvert = nullptr;
        decltype (&::swr_free) swrFree = nullptr;

        bool loaded = false;
        std::string error;
    };

    /** The functions, loading the libraries unless that was tried already. Only the loading
        thread waits while they load; later calls return at once. [any thread] */
    const Api& api();

    /** Whether the libraries are there; loads them unless that was tried already. [any thread] */
    bool available();

    /** The library file names tried, in the order they are opened. */
    std::vector<std::string> libraryNames();

    /** Tries these names instead; takes effect only before the first load. Tests only. */
    void setLibraryNamesForTests (std::vector<std::string> names);
} // namespace LazyFfmpeg
} // namespace ZB
