// Audio files through libsndfile: a reader that hands out stereo frames and a writer that only replaces the
// output file once the whole render has succeeded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace keyhold::render {

class AudioReader {
public:
    // Throws RenderError naming the file when it is missing, unreadable, not audio, or neither mono nor
    // stereo.
    explicit AudioReader(const std::string& path);
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;
    ~AudioReader();

    int channels() const { return numChannels; }
    std::uint32_t sampleRate() const { return rate; }
    std::int64_t frames() const { return numFrames; } // as the header states it
    const std::string& path() const { return filePath; }

    // Reads up to maxFrames frames as interleaved stereo (a mono file feeds both channels). Returns the
    // frames read, 0 at the end; throws on a read error.
    std::size_t readStereo(float* interleaved, std::size_t maxFrames);

private:
    std::string filePath;
    SNDFILE* file = nullptr;
    int numChannels = 0;
    std::uint32_t rate = 0;
    std::int64_t numFrames = 0;
    std::vector<float> monoScratch;
};

// The libsndfile format (major | subtype) for an output path: 32-bit float WAV without an extension,
// otherwise the type the extension names at the best resolution it holds. Throws for an unknown extension.
int outputFormatFor(const std::string& path, std::uint32_t sampleRate, int channels);

class AudioWriter {
public:
    // Writes into a temporary file beside `path`; commit() renames it over `path`. Throws RenderError naming
    // the file when the folder is not writable or the format does not take this rate or channel count.
    AudioWriter(const std::string& path, std::uint32_t sampleRate, int channels = 2);
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;
    // Removes the temporary file unless commit() succeeded.
    ~AudioWriter();

    void write(const float* interleaved, std::size_t frames);
    void commit();

private:
    void discard();

    std::string finalPath;
    std::string tempPath;
    SNDFILE* file = nullptr;
    bool committed = false;
};

// Whether two paths name the same existing file (same device and inode).
bool sameFile(const std::string& a, const std::string& b);

} // namespace keyhold::render
