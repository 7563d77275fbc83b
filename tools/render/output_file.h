// Where an output goes, chosen so that writing it never damages anything the user did not name: a regular
// file (or a new one) is written beside itself and moved into place at the end; a file that a move would not
// keep whole (hard links, another owner, a read-only folder) is copied into at the end instead; FIFOs,
// character devices and "-" (standard output) are written directly; anything else is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace keyhold::render {

class OutputFile {
public:
    enum class Kind {
        NewFile,  // nothing there yet: temporary file, moved into place
        Replace,  // an existing regular file: temporary file with its owner and mode, moved over it
        CopyInto, // an existing regular file a move would change: temporary file, copied into it
        Stream,   // standard output, a FIFO or a character device: written as the render goes
    };

    // Throws RenderError naming `path` when it cannot be written or is not a kind of file to write into.
    // `what` names the output in messages ("output file", "picture").
    OutputFile(const std::string& path, const std::string& what);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes the temporary file unless commit() succeeded.
    ~OutputFile();

    int fd() const { return writeFd; }
    Kind kind() const { return type; }
    // Whether the descriptor can seek back: a temporary file, or standard output sent into a regular file.
    bool seekable() const { return canSeek; }
    const std::string& path() const { return userPath; }

    // Puts the finished bytes in place. The descriptor must have been written to completion.
    void commit();
    // Drops what was written; a stream keeps what it already sent.
    void discard();

private:
    // In `folder`, or in TMPDIR when it is empty.
    void makeTemporary(const std::string& folder);

    std::string userPath;
    std::string what;
    std::string targetPath; // the file that ends up written: symlinks followed
    std::string tempPath;
    int tempSlot = -1;
    int writeFd = -1;
    int targetFd = -1; // CopyInto: the existing file, opened for writing up front
    Kind type = Kind::NewFile;
    bool finished = false;
    bool canSeek = true;
};

// The file a path ends at after following every symlink (the path itself when it names nothing yet, or where
// a dangling link points). Relative links are taken from the folder of the link.
std::string followLinks(const std::string& path);

// Whether two output paths would end in the same file, existing or not ("-" only equals "-").
bool sameTarget(const std::string& a, const std::string& b);

// Temporary files are listed where a signal handler can remove them. Every signal that would end the process
// by default and is not a fault of its own (INT, TERM, HUP, PIPE, QUIT, USR1, USR2, ALRM, VTALRM, PROF, XCPU,
// XFSZ, IO, PWR, STKFLT and the real-time signals) removes every listed file and ends the process with
// 128 + the signal.
void installSignalCleanup();
// The signal that is ending the process, or 0. [any thread]
int pendingSignal();

// Writes all `size` bytes of `data` to `fd`, going on after an interrupted or partial write; false, with
// errno set, on the first error.
bool writeAll(int fd, const void* data, std::size_t size);

// The size past which a file with 32-bit sizes (WAV, AIFF...) cannot be written: 4 GiB - 1 unless the
// test setting KEYHOLD_RENDER_TEST_SIZE_LIMIT lowers it.
std::uint64_t sizeLimit32();

} // namespace keyhold::render
