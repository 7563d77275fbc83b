// Audio files through libsndfile: a reader that hands out stereo frames and a writer that only replaces the
// output file once the whole render has succeeded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace keyhold::render {

class AudioReader {
public:
    // "-" reads standard input, for the types libsndfile reads from a pipe. Throws RenderError naming the
    // file when it is missing, unreadable, not audio, or neither mono nor stereo.
    explicit AudioReader(const std::string& path);
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;
    ~AudioReader();

    int channels() const { return numChannels; }
    std::uint32_t sampleRate() const { return rate; }
    std::int64_t frames() const { return numFrames; } // as the header states it; -1 from a pipe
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

// What the user asked of the output's encoding: a type name as an extension gives it ("wav", "flac"...) and
// an encoding ("pcm16", "pcm24", "pcm32", "float", "double", "ulaw", "alaw", "vorbis", "opus", "mp3");
// empty means: from the file name, at the best resolution the type holds.
struct OutputEncoding {
    std::string type;
    std::string encoding;
};

// The libsndfile format (major | subtype) for an output path: 32-bit float WAV without an extension (or for
// "-"), otherwise the type the extension names at the best resolution it holds. Throws for an unknown
// extension, type or encoding, or an encoding the type cannot hold.
int outputFormatFor(const std::string& path, std::uint32_t sampleRate, int channels,
                    const OutputEncoding& encoding = {});

// Whether a libsndfile format stores samples in a fixed-point or lossy form, where samples past full scale
// clip.
bool formatClips(int format);

// Throws the error a write past the limit would give when an output of this many frames (known before the
// render) cannot fit its type's 32-bit sizes; nothing for an unknown length (frames < 0).
void checkOutputLength(const std::string& path, std::uint32_t sampleRate, int channels,
                       const OutputEncoding& encoding, std::int64_t frames);

class OutputFile;

struct ClipCount {
    std::int64_t samples = 0; // samples past full scale (or not finite) in an output that clips
    double peak = 0.0;        // largest magnitude among the finite samples written
};

class AudioWriter {
public:
    // Opens the output as OutputFile chooses (temporary file, or the stream itself). Throws RenderError
    // naming the file when it cannot be written or the format does not take this rate or channel count.
    AudioWriter(const std::string& path, std::uint32_t sampleRate, int channels = 2,
                const OutputEncoding& encoding = {});
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;
    // Removes the temporary file unless commit() succeeded.
    ~AudioWriter();

    void write(const float* interleaved, std::size_t frames);
    void commit();

    int format() const { return sfFormat; }
    const ClipCount& clipping() const { return clips; }
    bool streaming() const;

private:
    class WaveEncoder;

    void count(const float* interleaved, std::size_t samples);

    std::string finalPath;
    std::unique_ptr<OutputFile> output;
    std::unique_ptr<WaveEncoder> wave; // WAV and RF64, written here
    SNDFILE* file = nullptr;           // every other type, through libsndfile
    int sfFormat = 0;
    int numChannels = 2;
    std::uint64_t bytesPerFrame = 0;
    std::uint64_t framesWritten = 0;
    std::uint64_t byteLimit = 0; // a type with 32-bit sizes: refuse to write past it; 0: none
    bool countsClips = false;
    ClipCount clips;
    bool committed = false;
};

// Whether two paths name the same existing file (same device and inode).
bool sameFile(const std::string& a, const std::string& b);

} // namespace keyhold::render
