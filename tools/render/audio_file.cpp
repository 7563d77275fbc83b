#include "render/audio_file.h"

#include "render/output_file.h"
#include "render/printable.h"
#include "render/render_error.h"

#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keyhold::render {
namespace {

std::string lowerExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) {
        return "";
    }
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

int majorFormatForExtension(const std::string& ext) {
    struct Alias {
        const char* ext;
        int major;
    };
    static constexpr Alias kAliases[] = {
        {"wav", SF_FORMAT_WAV},   {"aif", SF_FORMAT_AIFF}, {"aiff", SF_FORMAT_AIFF}, {"aifc", SF_FORMAT_AIFF},
        {"flac", SF_FORMAT_FLAC}, {"ogg", SF_FORMAT_OGG},  {"oga", SF_FORMAT_OGG},   {"opus", SF_FORMAT_OGG},
        {"caf", SF_FORMAT_CAF},   {"w64", SF_FORMAT_W64},  {"rf64", SF_FORMAT_RF64}, {"au", SF_FORMAT_AU},
        {"snd", SF_FORMAT_AU},    {"mp3", SF_FORMAT_MPEG},
    };
    for (const Alias& alias : kAliases) {
        if (ext == alias.ext) {
            return alias.major;
        }
    }
    // Anything else libsndfile names by extension (voc, nist, ...).
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info);
        if (info.extension != nullptr && ext == info.extension) {
            return info.format & SF_FORMAT_TYPEMASK;
        }
    }
    return 0;
}

std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

} // namespace

AudioReader::AudioReader(const std::string& path) : filePath(path == "-" ? "standard input" : path) {
    int fd = -1;
    if (path == "-") {
        fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
        if (fd < 0) {
            throw RenderError(filePath, systemError("cannot read audio"));
        }
    } else {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            throw RenderError(path, systemError("cannot open audio file"));
        }
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        throw RenderError(filePath, "is a folder, not an audio file");
    }
    SF_INFO format{};
    {
        const QuietLibraries quiet;
        file = sf_open_fd(fd, SFM_READ, &format, SF_TRUE);
    }
    if (file == nullptr) {
        std::string why = std::string("not a readable audio file (") + sf_strerror(nullptr) + ")";
        if (!S_ISREG(info.st_mode)) {
            why += "; from a pipe, libsndfile reads types such as WAV and AU, not FLAC or Ogg";
        }
        throw RenderError(filePath, why);
    }
    numChannels = format.channels;
    rate = format.samplerate > 0 ? static_cast<std::uint32_t>(format.samplerate) : 0;
    // From a pipe the header's length may be a placeholder: the length is known only at the end.
    numFrames = format.seekable ? format.frames : -1;
    if (numChannels != 1 && numChannels != 2) {
        sf_close(file);
        file = nullptr;
        throw RenderError(filePath, "has " + std::to_string(numChannels) +
                                        " channels; only mono and stereo input can be rendered");
    }
    if (rate == 0) {
        sf_close(file);
        file = nullptr;
        throw RenderError(filePath, "has no valid sample rate");
    }
}

AudioReader::~AudioReader() {
    if (file != nullptr) {
        sf_close(file);
    }
}

std::size_t AudioReader::readStereo(float* interleaved, std::size_t maxFrames) {
    const QuietLibraries quiet;
    sf_count_t got = 0;
    if (numChannels == 2) {
        got = sf_readf_float(file, interleaved, static_cast<sf_count_t>(maxFrames));
    } else {
        monoScratch.resize(maxFrames);
        got = sf_readf_float(file, monoScratch.data(), static_cast<sf_count_t>(maxFrames));
        for (sf_count_t i = 0; i < got; ++i) {
            interleaved[2 * i] = monoScratch[static_cast<std::size_t>(i)];
            interleaved[2 * i + 1] = monoScratch[static_cast<std::size_t>(i)];
        }
    }
    if (got < static_cast<sf_count_t>(maxFrames) && sf_error(file) != SF_ERR_NO_ERROR) {
        throw RenderError(filePath, std::string("read error: ") + sf_strerror(file));
    }
    return static_cast<std::size_t>(std::max<sf_count_t>(got, 0));
}

namespace {

struct EncodingName {
    const char* name;
    int subtype;
};
constexpr EncodingName kEncodings[] = {
    {"pcm8", SF_FORMAT_PCM_S8},  {"pcm16", SF_FORMAT_PCM_16},       {"pcm24", SF_FORMAT_PCM_24},
    {"pcm32", SF_FORMAT_PCM_32}, {"float", SF_FORMAT_FLOAT},        {"double", SF_FORMAT_DOUBLE},
    {"ulaw", SF_FORMAT_ULAW},    {"alaw", SF_FORMAT_ALAW},          {"vorbis", SF_FORMAT_VORBIS},
    {"opus", SF_FORMAT_OPUS},    {"mp3", SF_FORMAT_MPEG_LAYER_III},
};

bool writtenHere(int format) {
    const int major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_WAV || major == SF_FORMAT_RF64;
}

int bytesPerSample(int subtype) {
    switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return 1;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    default:
        return 2;
    }
}

// Types whose headers hold sizes in 32 bits; the rest (W64, CAF, FLAC, Ogg, MP3, raw) have no such limit.
bool has32BitSizes(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_W64:
    case SF_FORMAT_CAF:
    case SF_FORMAT_FLAC:
    case SF_FORMAT_OGG:
    case SF_FORMAT_MPEG:
    case SF_FORMAT_RAW:
    case SF_FORMAT_RF64:
        return false;
    default:
        return true;
    }
}

std::string displayName(const std::string& path) {
    return path == "-" ? "standard output" : path;
}

// libsndfile reports a failed write of its own in words of the codec's state ("initialization of the flac
// decoder"); the system's error, still in errno after the call, names what went wrong. Only errors that a
// write gives are taken: libsndfile's seeks on a stream leave ESPIPE behind even when all goes well.
const char* writeFailure(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO:
    case EPIPE:
    case EROFS:
        return std::strerror(error);
    default:
        return nullptr;
    }
}

constexpr const char* kOutgrowsText = "the output outgrows the 4 GiB that this file type can hold; use .wav "
                                      "(RF64 past 4 GiB), .w64, .caf or .flac";

// Room for the header besides the samples.
bool fitsLimit(std::uint64_t frames, std::uint64_t bytesPerFrame, std::uint64_t limit) {
    return frames <= (limit - std::min<std::uint64_t>(limit, 4096)) / bytesPerFrame;
}

} // namespace

int outputFormatFor(const std::string& path, std::uint32_t sampleRate, int channels,
                    const OutputEncoding& encoding) {
    const std::string name = displayName(path);
    std::string ext = encoding.type.empty() ? (path == "-" ? "" : lowerExtension(path)) : encoding.type;
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    int major = SF_FORMAT_WAV;
    if (!ext.empty()) {
        major = majorFormatForExtension(ext);
        if (major == 0) {
            throw RenderError(name,
                              (encoding.type.empty() ? "unknown output file type '." : "unknown --type '") +
                                  ext + "' (use .wav, .aiff, .flac, .ogg, ...)");
        }
    } else {
        ext = "wav";
    }
    int requested = 0;
    if (!encoding.encoding.empty()) {
        for (const EncodingName& known : kEncodings) {
            if (encoding.encoding == known.name) {
                requested = known.subtype;
            }
        }
        if (requested == 0) {
            throw RenderError("--encoding: '" + encoding.encoding +
                              "' is none of pcm8, pcm16, pcm24, pcm32, float, double, ulaw, alaw, vorbis, "
                              "opus, mp3");
        }
    }
    auto fits = [&](int subtype) {
        if (writtenHere(major)) {
            return subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_PCM_24 ||
                   subtype == SF_FORMAT_PCM_32 || subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
        }
        SF_INFO info{};
        info.samplerate = static_cast<int>(sampleRate);
        info.channels = channels;
        info.format = major | subtype;
        return sf_format_check(&info) != 0;
    };
    if (requested != 0) {
        if (!fits(requested)) {
            throw RenderError(
                name, "a '." + ext + "' file cannot hold " + encoding.encoding + " samples" +
                          (writtenHere(major) ? " (WAV takes pcm16, pcm24, pcm32, float or double)" : ""));
        }
        return major | requested;
    }
    const int preferred = ext == "opus" ? SF_FORMAT_OPUS : 0;
    const int subtypes[] = {preferred,        SF_FORMAT_FLOAT, SF_FORMAT_PCM_24,        SF_FORMAT_PCM_16,
                            SF_FORMAT_VORBIS, SF_FORMAT_OPUS,  SF_FORMAT_MPEG_LAYER_III};
    for (int subtype : subtypes) {
        if (subtype != 0 && fits(subtype)) {
            return major | subtype;
        }
    }
    throw RenderError(name, "a '." + ext + "' file cannot hold " + std::to_string(channels) +
                                " channels at " + std::to_string(sampleRate) + " Hz");
}

void checkOutputLength(const std::string& path, std::uint32_t sampleRate, int channels,
                       const OutputEncoding& encoding, std::int64_t frames) {
    const int format = outputFormatFor(path, sampleRate, channels, encoding);
    if (frames < 0 || writtenHere(format) || !has32BitSizes(format)) {
        return;
    }
    const auto bytesPerFrame = static_cast<std::uint64_t>(bytesPerSample(format & SF_FORMAT_SUBMASK)) *
                               static_cast<std::uint64_t>(channels);
    if (!fitsLimit(static_cast<std::uint64_t>(frames), bytesPerFrame, sizeLimit32())) {
        throw RenderError(displayName(path), kOutgrowsText);
    }
}

bool formatClips(int format) {
    const int subtype = format & SF_FORMAT_SUBMASK;
    return subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE;
}

// WAV written here rather than by libsndfile: a float format chunk of 18 bytes (a reader may warn about the
// 16-byte one), no PEAK chunk (its time stamp would make two equal renders differ), a stream with unknown
// sizes when the output cannot seek, and RF64 when the file outgrows the 32-bit sizes. A seekable file
// reserves a JUNK chunk where the RF64 ds64 chunk goes, so the switch needs no moving of data.
class AudioWriter::WaveEncoder {
public:
    WaveEncoder(int fd, bool seekable, bool rf64, int format, std::uint32_t rate, int channels)
        : fd(fd), seekable(seekable), forceRf64(rf64), subtype(format & SF_FORMAT_SUBMASK),
          channels(channels), rate(rate) {
        sampleBytes = static_cast<std::uint32_t>(bytesPerSample(subtype));
        floating = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
        header = buildHeader(0, seekable ? 0 : 0xFFFFFFFFu, false);
    }

    // The header goes out with the first samples, so that a refused output writes nothing at all.
    bool write(const float* interleaved, std::size_t samples) {
        buffer.clear();
        if (!headerWritten) {
            buffer = header;
            headerWritten = true;
        }
        const std::size_t start = buffer.size();
        buffer.resize(start + samples * sampleBytes);
        std::uint8_t* out = buffer.data() + start;
        for (std::size_t i = 0; i < samples; ++i) {
            encode(interleaved[i], out + i * sampleBytes);
        }
        dataBytes += samples * sampleBytes;
        return writeAll(fd, buffer.data(), buffer.size());
    }

    bool finish(std::uint64_t limit) {
        if (!headerWritten) {
            if (!writeAll(fd, header.data(), header.size())) {
                return false;
            }
            headerWritten = true;
        }
        if (!seekable) {
            return true;
        }
        std::uint64_t frames = dataBytes / (static_cast<std::uint64_t>(sampleBytes) * channels);
        const std::uint64_t riffSize = header.size() - 8 + dataBytes;
        const bool rf64 = forceRf64 || riffSize > limit;
        std::vector<std::uint8_t> final = buildHeader(frames, dataBytes, rf64);
        return ::pwrite(fd, final.data(), final.size(), 0) == static_cast<ssize_t>(final.size());
    }

private:
    static void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    static void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
        out.push_back(static_cast<std::uint8_t>(value));
        out.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    static void put64(std::vector<std::uint8_t>& out, std::uint64_t value) {
        put32(out, static_cast<std::uint32_t>(value));
        put32(out, static_cast<std::uint32_t>(value >> 32));
    }
    static void tag(std::vector<std::uint8_t>& out, const char* four) {
        out.insert(out.end(), four, four + 4);
    }

    std::vector<std::uint8_t> buildHeader(std::uint64_t frames, std::uint64_t data, bool rf64) const {
        const std::uint32_t fmtSize = floating ? 18 : 16;
        const std::uint32_t headerSize =
            12 + (seekable ? 36 : 0) + 8 + fmtSize + (floating && seekable ? 12 : 0) + 8;
        const std::uint64_t riffSize = headerSize - 8 + data;
        const auto small = [rf64](std::uint64_t value) {
            return rf64 || value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
        };
        std::vector<std::uint8_t> out;
        tag(out, rf64 ? "RF64" : "RIFF");
        put32(out, seekable ? small(riffSize) : 0xFFFFFFFFu);
        tag(out, "WAVE");
        if (seekable) {
            tag(out, rf64 ? "ds64" : "JUNK");
            put32(out, 28);
            put64(out, rf64 ? riffSize : 0);
            put64(out, rf64 ? data : 0);
            put64(out, rf64 ? frames : 0);
            put32(out, 0); // no table of other chunk sizes
        }
        tag(out, "fmt ");
        put32(out, fmtSize);
        put16(out, floating ? 3 : 1); // IEEE float or PCM
        put16(out, static_cast<std::uint32_t>(channels));
        put32(out, rate);
        put32(out, rate * sampleBytes * static_cast<std::uint32_t>(channels));
        put16(out, sampleBytes * static_cast<std::uint32_t>(channels));
        put16(out, sampleBytes * 8);
        if (floating) {
            put16(out, 0); // no extension
            if (seekable) {
                tag(out, "fact");
                put32(out, 4);
                put32(out, small(frames));
            }
        }
        tag(out, "data");
        put32(out, seekable ? small(data) : 0xFFFFFFFFu);
        return out;
    }

    void encode(float value, std::uint8_t* out) const {
        switch (subtype) {
        case SF_FORMAT_FLOAT:
            std::memcpy(out, &value, 4);
            return;
        case SF_FORMAT_DOUBLE: {
            const double wide = value;
            std::memcpy(out, &wide, 8);
            return;
        }
        default:
            break;
        }
        const int bits = static_cast<int>(sampleBytes) * 8;
        const double full = std::ldexp(1.0, bits - 1);
        double scaled = std::isnan(value) ? 0.0 : std::nearbyint(static_cast<double>(value) * full);
        scaled = std::clamp(scaled, -full, full - 1);
        const auto word = static_cast<std::uint32_t>(static_cast<std::int32_t>(scaled));
        for (std::uint32_t b = 0; b < sampleBytes; ++b) {
            out[b] = static_cast<std::uint8_t>(word >> (8 * b));
        }
    }

    int fd;
    bool seekable;
    bool forceRf64;
    int subtype;
    int channels;
    std::uint32_t rate;
    std::uint32_t sampleBytes = 4;
    bool floating = true;
    bool headerWritten = false;
    std::uint64_t dataBytes = 0;
    std::vector<std::uint8_t> header;
    std::vector<std::uint8_t> buffer;
};

static_assert(std::endian::native == std::endian::little, "WAV samples are written in the machine's order");

AudioWriter::AudioWriter(const std::string& path, std::uint32_t sampleRate, int channels,
                         const OutputEncoding& encoding)
    : finalPath(displayName(path)), numChannels(channels) {
    sfFormat = outputFormatFor(path, sampleRate, channels, encoding);
    countsClips = formatClips(sfFormat);
    bytesPerFrame = static_cast<std::uint64_t>(bytesPerSample(sfFormat & SF_FORMAT_SUBMASK)) *
                    static_cast<std::uint64_t>(channels);
    output = std::make_unique<OutputFile>(path, "output file");
    if (writtenHere(sfFormat)) {
        wave = std::make_unique<WaveEncoder>(output->fd(), output->seekable(),
                                             (sfFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64, sfFormat,
                                             sampleRate, channels);
        return;
    }
    if (has32BitSizes(sfFormat)) {
        byteLimit = sizeLimit32();
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = channels;
    info.format = sfFormat;
    errno = 0;
    file = sf_open_fd(output->fd(), SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) {
        if (const char* failure = writeFailure(errno)) {
            output->discard();
            throw RenderError(finalPath, std::string("cannot write the output file: ") + failure);
        }
        std::string why = sf_strerror(nullptr);
        if (!output->seekable()) {
            why += "; a stream takes .wav, .flac, .ogg or .au (see --type)";
        }
        output->discard();
        throw RenderError(finalPath, "cannot write the output file (" + why + ")");
    }
    // Integer formats clip overs instead of wrapping them round; no PEAK chunk with its time stamp.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

AudioWriter::~AudioWriter() {
    if (!committed) {
        if (file != nullptr) {
            sf_close(file);
            file = nullptr;
        }
        if (output) {
            output->discard();
        }
    }
}

bool AudioWriter::streaming() const {
    return !output->seekable();
}

void AudioWriter::count(const float* interleaved, std::size_t samples) {
    for (std::size_t i = 0; i < samples; ++i) {
        const float value = interleaved[i];
        const float magnitude = std::fabs(value);
        if (std::isfinite(magnitude)) {
            clips.peak = std::max(clips.peak, static_cast<double>(magnitude));
        }
        if (!(magnitude <= 1.0f)) {
            ++clips.samples;
        }
    }
}

void AudioWriter::write(const float* interleaved, std::size_t frames) {
    const std::size_t samples = frames * static_cast<std::size_t>(numChannels);
    if (countsClips) {
        count(interleaved, samples);
    } else {
        for (std::size_t i = 0; i < samples; ++i) {
            const float magnitude = std::fabs(interleaved[i]);
            if (std::isfinite(magnitude)) {
                clips.peak = std::max(clips.peak, static_cast<double>(magnitude));
            }
        }
    }
    if (byteLimit != 0 && !fitsLimit(framesWritten + frames, bytesPerFrame, byteLimit)) {
        throw RenderError(finalPath, kOutgrowsText);
    }
    framesWritten += frames;
    if (wave) {
        if (!wave->write(interleaved, samples)) {
            throw RenderError(finalPath, std::string("write error: ") + std::strerror(errno));
        }
        return;
    }
    errno = 0;
    const sf_count_t done = sf_writef_float(file, interleaved, static_cast<sf_count_t>(frames));
    if (done != static_cast<sf_count_t>(frames)) {
        const char* failure = writeFailure(errno);
        throw RenderError(finalPath, std::string("write error: ") + (failure ? failure : sf_strerror(file)));
    }
}

void AudioWriter::commit() {
    if (wave) {
        if (!wave->finish(sizeLimit32())) {
            throw RenderError(finalPath,
                              std::string("cannot finish the output file: ") + std::strerror(errno));
        }
    } else {
        SNDFILE* closing = file;
        file = nullptr;
        errno = 0;
        if (sf_close(closing) != 0) {
            const char* failure = writeFailure(errno);
            throw RenderError(finalPath, std::string("cannot finish the output file") +
                                             (failure ? std::string(": ") + failure : ""));
        }
    }
    output->commit();
    committed = true;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace keyhold::render
