#include "render/audio_file.h"

#include "render/render_error.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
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

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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

AudioReader::AudioReader(const std::string& path) : filePath(path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw RenderError(path, systemError("cannot open audio file"));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        throw RenderError(path, "is a folder, not an audio file");
    }
    SF_INFO format{};
    file = sf_open_fd(fd, SFM_READ, &format, SF_TRUE);
    if (file == nullptr) {
        throw RenderError(path, std::string("not a readable audio file (") + sf_strerror(nullptr) + ")");
    }
    numChannels = format.channels;
    rate = format.samplerate > 0 ? static_cast<std::uint32_t>(format.samplerate) : 0;
    numFrames = format.frames;
    if (numChannels != 1 && numChannels != 2) {
        sf_close(file);
        file = nullptr;
        throw RenderError(path, "has " + std::to_string(numChannels) +
                                    " channels; only mono and stereo input can be rendered");
    }
    if (rate == 0) {
        sf_close(file);
        file = nullptr;
        throw RenderError(path, "has no valid sample rate");
    }
}

AudioReader::~AudioReader() {
    if (file != nullptr) {
        sf_close(file);
    }
}

std::size_t AudioReader::readStereo(float* interleaved, std::size_t maxFrames) {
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

int outputFormatFor(const std::string& path, std::uint32_t sampleRate, int channels) {
    const std::string ext = lowerExtension(path);
    if (ext.empty()) {
        return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    }
    const int major = majorFormatForExtension(ext);
    if (major == 0) {
        throw RenderError(path,
                          "unknown output file type '." + ext + "' (use .wav, .aiff, .flac, .ogg, ...)");
    }
    const int preferred = ext == "opus" ? SF_FORMAT_OPUS : 0;
    const int subtypes[] = {preferred,        SF_FORMAT_FLOAT, SF_FORMAT_PCM_24,        SF_FORMAT_PCM_16,
                            SF_FORMAT_VORBIS, SF_FORMAT_OPUS,  SF_FORMAT_MPEG_LAYER_III};
    for (int subtype : subtypes) {
        if (subtype == 0) {
            continue;
        }
        SF_INFO info{};
        info.samplerate = static_cast<int>(sampleRate);
        info.channels = channels;
        info.format = major | subtype;
        if (sf_format_check(&info)) {
            return info.format;
        }
    }
    throw RenderError(path, "a '." + ext + "' file cannot hold " + std::to_string(channels) +
                                " channels at " + std::to_string(sampleRate) + " Hz");
}

AudioWriter::AudioWriter(const std::string& path, std::uint32_t sampleRate, int channels) : finalPath(path) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = channels;
    info.format = outputFormatFor(path, sampleRate, channels);

    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        throw RenderError(path, "is a folder; give an output file name");
    }
    std::string pattern = folderOf(path) + "/." + baseName(path) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        throw RenderError(path, systemError("cannot create the output file"));
    }
    tempPath = name.data();
    // mkstemp creates the file private; give it the mode a plain new file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);

    file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (file == nullptr) {
        const std::string why = sf_strerror(nullptr);
        ::close(fd);
        ::unlink(tempPath.c_str());
        throw RenderError(path, "cannot write the output file (" + why + ")");
    }
    // Integer formats clip overs instead of wrapping them round.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioWriter::~AudioWriter() {
    if (!committed) {
        discard();
    }
}

void AudioWriter::write(const float* interleaved, std::size_t frames) {
    const sf_count_t done = sf_writef_float(file, interleaved, static_cast<sf_count_t>(frames));
    if (done != static_cast<sf_count_t>(frames)) {
        throw RenderError(finalPath, std::string("write error: ") + sf_strerror(file));
    }
}

void AudioWriter::commit() {
    SNDFILE* closing = file;
    file = nullptr;
    if (sf_close(closing) != 0) {
        ::unlink(tempPath.c_str());
        throw RenderError(finalPath, "cannot finish the output file");
    }
    if (::rename(tempPath.c_str(), finalPath.c_str()) != 0) {
        const std::string why = systemError("cannot move the output file into place");
        ::unlink(tempPath.c_str());
        throw RenderError(finalPath, why);
    }
    committed = true;
}

void AudioWriter::discard() {
    if (file != nullptr) {
        sf_close(file);
        file = nullptr;
    }
    if (!tempPath.empty()) {
        ::unlink(tempPath.c_str());
    }
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace keyhold::render
