#include "practice/SystemAudioFormat.h"

#include "common/UnityId.h"
#include "practice/LazyFfmpeg.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace ZB
{
namespace TOV_UNITY_ID
{
namespace
{
    const char* const systemFormatName = "M4A or WMA file";

    // Nothing but these demuxers and decoders may take part, whatever a file says of itself.
    const char* const allowedDemuxers = "mov,asf";
    const char* const allowedDecoders = "aac,alac,wmav1,wmav2,wmapro,wmalossless";

    // What these codecs are used with; a header claiming more is damaged or hostile.
    constexpr int maxChannels = 8;
    constexpr int minRate = 8000;
    constexpr int maxRate = 384000;
    // The song loader's bound for compressed songs: even digital silence comes to fewer than
    // two hundred frames a byte in these codecs.
    constexpr double maxFramesPerByte = 1024.0;
    // Decoders may end this many frames before the length the header states (the WMA decoders
    // hold back their first frame); the rest is silence. A stream that ends earlier is cut.
    constexpr double endSlackFrames = 8192.0;
    // No packet or decoded frame of these codecs holds more frames (a WMA superframe, the
    // largest, holds sixteen frames of 2048).
    constexpr int maxFrameSamples = 1 << 16;
    constexpr int ioBufferBytes = 1 << 16;

    const LazyFfmpeg::Api& ff() { return LazyFfmpeg::api(); }

    /** The libraries' view of the stream: reads and seeks, with a budget of bytes so that a
        file whose index sends the demuxer over the same bytes again and again ends. */
    struct Source
    {
        juce::InputStream* stream = nullptr;
        juce::int64 budget = 0;
    };

    int readSource (void* opaque, uint8_t* destination, int bytes)
    {
        auto* source = static_cast<Source*> (opaque);
        if (source->budget <= 0)
            return AVERROR (EIO);
        const auto wanted = (int) std::min<juce::int64> (bytes, source->budget);
        const auto n = source->stream->read (destination, wanted);
        if (n <= 0)
            return AVERROR_EOF;
        source->budget -= n;
        return n;
    }

    int64_t seekSource (void* opaque, int64_t offset, int whence)
    {
        auto* stream = static_cast<Source*> (opaque)->stream;
        const auto total = stream->getTotalLength();
        whence &= ~AVSEEK_FORCE;
        if (whence == AVSEEK_SIZE)
            return total >= 0 ? total : -1;
        juce::int64 target = offset;
        if (whence == SEEK_CUR)
            target += stream->getPosition();
        else if (whence == SEEK_END)
            target += total;
        else if (whence != SEEK_SET)
            return -1;
        if (target < 0 || total < 0 || !stream->setPosition (target))
            return -1;
        return stream->getPosition();
    }

    /** The demuxers open further files by name for references inside a file (MPEG-4 data
        references, for one); a song is read from its own bytes only. */
    int refuseToOpen (AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
    {
        return AVERROR (EPERM);
    }

    /** The decoder for a codec, or null for one the reader does not take. */
    const char* decoderFor (AVCodecID codec)
    {
        switch (codec)
        {
            case AV_CODEC_ID_AAC:
                return "aac";
            case AV_CODEC_ID_ALAC:
                return "alac";
            case AV_CODEC_ID_WMAV1:
                return "wmav1";
            case AV_CODEC_ID_WMAV2:
                return "wmav2";
            case AV_CODEC_ID_WMAPRO:
                return "wmapro";
            case AV_CODEC_ID_WMALOSSLESS:
                return "wmalossless";
            default:
                return nullptr;
        }
    }

    /** Whether the stream starts with the ASF header object; everything else is given to the
        MPEG-4 demuxer, which refuses what is no MPEG-4 file either. */
    bool startsAsAsf (juce::InputStream& stream)
    {
        static const uint8_t asfHeader[16] = { 0x30, 0x26, 0xb2, 0x75, 0x8e, 0x66, 0xcf, 0x11,
                                               0xa6, 0xd9, 0x00, 0xaa, 0x00, 0x62, 0xce, 0x6c };
        uint8_t head[16] = {};
        return stream.setPosition (0) && stream.read (head, 16) == 16 && std::memcmp (head, asfHeader, 16) == 0;
    }

    bool plausibleFormat (int channels, int rate)
    {
        return channels >= 1 && channels <= maxChannels && rate >= minRate && rate <= maxRate;
    }

    /** One pass over the file from its start: the container, its first audio stream and, once
        asked, that stream's decoder and its samples converted to float. */
    class Pass
    {
    public:
        Pass() = default;
        Pass (const Pass&) = delete;
        Pass& operator= (const Pass&) = delete;

        ~Pass()
        {
            const auto& f = ff();
            if (converter != nullptr)
                f.swrFree (&converter);
            if (frame != nullptr)
                f.frameFree (&frame);
            if (packet != nullptr)
                f.packetFree (&packet);
            if (codec != nullptr)
                f.codecFree (&codec);
            if (format != nullptr)
                f.closeInput (&format);
            if (io != nullptr)
            {
                f.free (io->buffer);
                f.ioFree (&io);
            }
        }

        /** Opens the container from the stream's start and finds its first audio stream. */
        bool open (juce::InputStream& stream, juce::int64 budget)
        {
            const auto& f = ff();
            const auto* demuxer = f.findInputFormat (startsAsAsf (stream) ? "asf" : "mov");
            if (demuxer == nullptr || !stream.setPosition (0))
                return false;
            source = { &stream, budget };

            auto* buffer = static_cast<unsigned char*> (f.malloc (ioBufferBytes));
            if (buffer == nullptr)
                return false;
            io = f.ioAlloc (buffer, ioBufferBytes, 0, &source, readSource, nullptr, seekSource);
            if (io == nullptr)
            {
                f.free (buffer);
                return false;
            }
            format = f.formatAlloc();
            packet = f.packetAlloc();
            frame = f.frameAlloc();
            if (format == nullptr || packet == nullptr || frame == nullptr)
                return false;
            format->pb = io;
            format->io_open = refuseToOpen;

            AVDictionary* options = nullptr;
            f.dictSet (&options, "format_whitelist", allowedDemuxers, 0);
            f.dictSet (&options, "codec_whitelist", allowedDecoders, 0);
            // No protocol has this name: nothing is ever opened through one.
            f.dictSet (&options, "protocol_whitelist", "none", 0);
            const auto opened = f.openInput (&format, "", demuxer, &options);
            f.dictFree (&options);
            if (opened < 0)
                return false; // the context is freed already

            for (unsigned int i = 0; i < format->nb_streams; ++i)
            {
                auto* s = format->streams[i];
                if (index < 0 && s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                    index = (int) i;
                else
                    s->discard = AVDISCARD_ALL; // cover pictures, video, chapters: never read
            }
            return index >= 0;
        }

        AVStream* audio() const { return format->streams[index]; }

        double secondsPerTick() const { return av_q2d (audio()->time_base); }

        /** The length the header states in seconds, or 0 when it states none. */
        double statedSeconds() const
        {
            const auto* s = audio();
            if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
                return (double) s->duration * secondsPerTick();
            if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
                return (double) format->duration / AV_TIME_BASE;
            return 0.0;
        }

        enum class Next
        {
            got,
            end,
            failed
        };

        /** The audio stream's next packet into `packet`. */
        Next nextPacket()
        {
            const auto& f = ff();
            for (;;)
            {
                const auto result = f.readFrame (format, packet);
                if (result == AVERROR_EOF)
                    return Next::end;
                if (result < 0)
                    return Next::failed;
                if (packet->stream_index == index)
                    return Next::got;
                f.packetUnref (packet);
            }
        }

        const AVPacket* packetRead() const { return packet; }
        void releasePacket() { ff().packetUnref (packet); }

        bool openDecoder()
        {
            const auto& f = ff();
            const auto* name = decoderFor (audio()->codecpar->codec_id);
            const auto* decoder = name != nullptr ? f.findDecoderByName (name) : nullptr;
            if (decoder == nullptr)
                return false;
            codec = f.codecAlloc (decoder);
            if (codec == nullptr || f.parametersToContext (codec, audio()->codecpar) < 0)
                return false;
            codec->pkt_timebase = audio()->time_base;

            AVDictionary* options = nullptr;
            f.dictSet (&options, "codec_whitelist", allowedDecoders, 0);
            // Songs load on a thread of their own; the decoder starts none.
            f.dictSet (&options, "threads", "1", 0);
            const auto opened = f.codecOpen (codec, decoder, &options);
            f.dictFree (&options);
            return opened >= 0;
        }

        /** Decodes the next frame and converts it to float: its samples are then `converted`,
            `convertedFrames` of them from `convertedStart`. The first frame fixes the rate,
            channels and sample format; a frame that differs fails. */
        Next nextFrame()
        {
            const auto& f = ff();
            for (;;)
            {
                auto result = f.receiveFrame (codec, frame);
                if (result >= 0)
                {
                    if (frame->nb_samples <= 0)
                        continue;
                    return convert() ? Next::got : Next::failed;
                }
                if (result == AVERROR_EOF)
                    return Next::end;
                if (result != AVERROR (EAGAIN) || draining)
                    return Next::failed;

                const auto next = nextPacket();
                if (next == Next::failed)
                    return Next::failed;
                if (next == Next::end)
                {
                    draining = true;
                    if (f.sendPacket (codec, nullptr) < 0)
                        return Next::failed;
                    continue;
                }
                // A packet the demuxer found cut short: the file ends early or is damaged.
                const auto damaged = (packet->flags & AV_PKT_FLAG_CORRUPT) != 0;
                result = damaged ? AVERROR_INVALIDDATA : f.sendPacket (codec, packet);
                f.packetUnref (packet);
                if (result < 0)
                    return Next::failed;
            }
        }

        /** The frames the decoder makes of each packet when it says; 0 when it does not. */
        int decoderFrameSize() const { return codec != nullptr ? std::max (0, codec->frame_size) : 0; }

        int rate = 0;
        int channels = 0;
        std::vector<std::vector<float>> converted;
        int convertedStart = 0;
        int convertedFrames = 0;

    private:
        bool convert()
        {
            const auto& f = ff();
            if (converter == nullptr)
            {
                rate = frame->sample_rate;
                channels = frame->ch_layout.nb_channels;
                sampleFormat = frame->format;
                if (!plausibleFormat (channels, rate))
                    return false;
                // Only the sample format changes: the rate and channels stay as decoded.
                if (f.swrAllocSetOpts (&converter, &frame->ch_layout, AV_SAMPLE_FMT_FLTP, rate, &frame->ch_layout, (AVSampleFormat) frame->format, rate, 0, nullptr) < 0
                    || f.swrInit (converter) < 0)
                    return false;
                converted.resize ((size_t) channels);
            }
            if (frame->sample_rate != rate || frame->ch_layout.nb_channels != channels || frame->format != sampleFormat
                || frame->nb_samples > maxFrameSamples)
                return false;

            uint8_t* planes[maxChannels] = {};
            for (int ch = 0; ch < channels; ++ch)
            {
                auto& plane = converted[(size_t) ch];
                if (plane.size() < (size_t) frame->nb_samples)
                    plane.resize ((size_t) frame->nb_samples);
                planes[ch] = reinterpret_cast<uint8_t*> (plane.data());
            }
            const auto got = f.swrConvert (converter, planes, frame->nb_samples, const_cast<const uint8_t**> (frame->extended_data), frame->nb_samples);
            if (got < 0)
                return false;
            convertedStart = 0;
            convertedFrames = got;
            return true;
        }

        Source source;
        AVIOContext* io = nullptr;
        AVFormatContext* format = nullptr;
        AVCodecContext* codec = nullptr;
        AVPacket* packet = nullptr;
        AVFrame* frame = nullptr;
        SwrContext* converter = nullptr;
        int sampleFormat = -1;
        int index = -1;
        bool draining = false;
    };

    /** How much the stream may read per pass: a few times the file, however its index points. */
    juce::int64 readBudget (juce::int64 fileBytes) { return 4 * fileBytes + (1 << 20); }

    struct Checked
    {
        double seconds = 0.0;    // 0: refused
        juce::int64 packets = 0; // of the audio stream in the file, each counted once
    };

    /** The song's length in seconds when the header states one that the file's packets reach
        (within the decoders' slack) and that the file's bytes can hold, with the number of
        packets; a length of 0 otherwise. Reads the packets, not their sound. */
    Checked checkedLength (juce::InputStream& stream, juce::int64 fileBytes)
    {
        Pass pass;
        if (!pass.open (stream, readBudget (fileBytes)))
            return {};
        const auto* parameters = pass.audio()->codecpar;
        const auto headerRate = parameters->sample_rate;
        if (decoderFor (parameters->codec_id) == nullptr || !plausibleFormat (parameters->ch_layout.nb_channels, headerRate))
            return {};

        const auto stated = pass.statedSeconds();
        if (!(stated > 0.0) || !(stated * headerRate <= (double) fileBytes * maxFramesPerByte))
            return {};

        // Every packet up to the stated end must be in the file, whole, and last no longer
        // than a frame of these codecs can.
        const auto tick = pass.secondsPerTick();
        double reached = 0.0;
        juce::int64 packets = 0;
        // Where each packet starts: an edit list may have the demuxer read some twice.
        std::vector<juce::int64> positions;
        for (;;)
        {
            const auto next = pass.nextPacket();
            if (next == Pass::Next::failed)
                return {};
            if (next == Pass::Next::end)
                break;
            const auto* p = pass.packetRead();
            const auto whole = (p->flags & AV_PKT_FLAG_CORRUPT) == 0;
            const auto lasts = (double) std::max<int64_t> (0, p->duration) * tick;
            const auto start = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
            if (start != AV_NOPTS_VALUE)
                reached = std::max (reached, (double) start * tick + lasts);
            positions.push_back (p->pos >= 0 ? p->pos : -(juce::int64) positions.size() - 1);
            pass.releasePacket();
            // Each packet takes at least a byte of the file.
            if (!whole || lasts * headerRate > maxFrameSamples || ++packets > fileBytes)
                return {};
        }
        if (reached < stated - endSlackFrames / headerRate)
            return {};
        std::sort (positions.begin(), positions.end());
        const auto distinct = std::unique (positions.begin(), positions.end()) - positions.begin();
        return { std::min (stated, reached), (juce::int64) distinct };
    }

    class SystemAudioReader : public juce::AudioFormatReader
    {
    public:
        SystemAudioReader (juce::InputStream* stream, std::unique_ptr<Pass> first, juce::int64 length)
            : juce::AudioFormatReader (stream, systemFormatName)
            , pass (std::move (first))
        {
            sampleRate = (double) pass->rate;
            numChannels = (unsigned int) pass->channels;
            lengthInSamples = length;
            bitsPerSample = 32;
            usesFloatingPointData = true;
        }

        ~SystemAudioReader() override
        {
            // The libraries let go of the stream before the framework deletes it.
            pass.reset();
        }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile, int numSamples) override
        {
            int done = 0;
            if (startSampleInFile < 0)
            {
                done = (int) std::min<juce::int64> (numSamples, -startSampleInFile);
                silence (destChannels, numDestChannels, startOffsetInDestBuffer, 0, done);
            }

            auto position = startSampleInFile + done;
            // No pass left after a restart that failed: each read tries again.
            if ((pass == nullptr || position < decoded) && !restart())
                return false;

            // Forward to the first sample asked for, then copy until the song's end.
            while (done < numSamples && position < lengthInSamples)
            {
                if (pass->convertedFrames == 0)
                {
                    const auto next = pass->nextFrame();
                    if (next == Pass::Next::failed)
                        return false;
                    if (next == Pass::Next::end)
                    {
                        if ((double) (lengthInSamples - decoded) > endSlackFrames)
                            return false;
                        break;
                    }
                }
                if (decoded < position)
                {
                    const auto skip = (int) std::min<juce::int64> (pass->convertedFrames, position - decoded);
                    consume (skip);
                    continue;
                }
                const auto n = (int) std::min ({ (juce::int64) pass->convertedFrames, (juce::int64) (numSamples - done), lengthInSamples - position });
                for (int ch = 0; ch < numDestChannels; ++ch)
                {
                    if (destChannels[ch] == nullptr)
                        continue;
                    const auto& plane = pass->converted[(size_t) std::min (ch, pass->channels - 1)];
                    std::copy_n (plane.data() + pass->convertedStart, n, reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer + done);
                }
                consume (n);
                done += n;
                position += n;
            }

            // Past the end of the stream: silence, as the framework's readers give.
            silence (destChannels, numDestChannels, startOffsetInDestBuffer, done, numSamples - done);
            return true;
        }

    private:
        std::unique_ptr<Pass> pass;
        juce::int64 decoded = 0; // the file's frame that pass->converted starts with

        void consume (int frames)
        {
            pass->convertedStart += frames;
            pass->convertedFrames -= frames;
            decoded += frames;
        }

        static void silence (int* const* destChannels, int numDestChannels, int offset, int from, int count)
        {
            if (count <= 0)
                return;
            for (int ch = 0; ch < numDestChannels; ++ch)
                if (destChannels[ch] != nullptr)
                    std::fill_n (reinterpret_cast<float*> (destChannels[ch]) + offset + from, count, 0.0f);
        }

        /** Reading backwards starts a new pass from the file's start. */
        bool restart()
        {
            pass.reset();
            decoded = 0;
            auto next = std::make_unique<Pass>();
            if (!next->open (*input, readBudget (input->getTotalLength())) || !next->openDecoder()
                || next->nextFrame() != Pass::Next::got || next->rate != (int) sampleRate || next->channels != (int) numChannels)
                return false;
            pass = std::move (next);
            return true;
        }
    };
} // namespace
} // namespace TOV_UNITY_ID

SystemAudioFormat::SystemAudioFormat()
    : juce::AudioFormat (TOV_UNITY_ID::systemFormatName, juce::StringArray (".m4a", ".wma"))
{
}

juce::Array<int> SystemAudioFormat::getPossibleSampleRates()
{
    return { 8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000 };
}

juce::Array<int> SystemAudioFormat::getPossibleBitDepths()
{
    return { 32 };
}

juce::AudioFormatReader* SystemAudioFormat::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
{
    using namespace TOV_UNITY_ID;
    if (source == nullptr)
        return nullptr;

    const auto fileBytes = source->getTotalLength();
    if (LazyFfmpeg::available() && fileBytes > 0)
    {
        const auto checked = checkedLength (*source, fileBytes);
        auto pass = std::make_unique<Pass>();
        if (checked.seconds > 0.0 && pass->open (*source, readBudget (fileBytes)) && pass->openDecoder()
            && pass->nextFrame() == Pass::Next::got)
        {
            // The decoded rate, which for AAC with spectral band replication may be twice the
            // header's.
            const auto frames = std::round (checked.seconds * pass->rate);
            // What the packets hold, each as much as the first decoded frame (or the decoder's
            // frame, where that frame lost its start to priming). A timing table that makes
            // the song far shorter is broken: its sound would be thrown away, and a few
            // milliseconds of it loaded as the song.
            const auto frameSize = std::max (pass->convertedFrames, pass->decoderFrameSize());
            const auto held = (double) checked.packets * frameSize;
            if (frames <= (double) fileBytes * maxFramesPerByte && frames * 2.0 >= held - endSlackFrames)
                return new SystemAudioReader (source, std::move (pass), (juce::int64) frames);
        }
    }

    if (deleteStreamIfOpeningFails)
        delete source;
    return nullptr;
}
} // namespace ZB
