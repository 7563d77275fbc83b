// What the built tool does to the file it is told to write: every kind of target gets the render and stays
// the kind of file it was (a link stays a link, a FIFO a FIFO, a device a device, an owner and mode stay),
// anything it cannot write into is refused untouched, and a file outgrowing 32-bit sizes becomes RF64 or is
// refused.
#include "render/midi_file_writer.h"
#include "render_test_support.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace keyhold::render {
namespace {

using namespace keyhold::render::testing;

// An input, a part whose notes all fall inside it, and the render of the two into a new file, the reference
// every other target must hold.
class OutputKinds : public ::testing::Test {
protected:
    void SetUp() override {
        writeAudio(folder.file("in.wav"), noise(2, 4800));
        SmfWriter writer(0, 480); // 50 samples a tick at 48000 Hz
        SmfTrackWriter& track = writer.addTrack();
        track.noteOn(0, 0, 60, 100);
        track.noteOff(40, 0, 60);
        track.noteOn(50, 1, 62, 64);
        track.noteOff(90, 1, 62);
        writer.writeFile(folder.file("part.mid"));
        const ToolRun run = render("reference.wav");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        reference = readAudio(folder.file("reference.wav")).samples;
        ASSERT_EQ(reference.size(), 9600u);
    }

    ToolRun render(const std::string& output, std::vector<std::string> extra = {},
                   const std::map<std::string, std::string>& env = {}) {
        std::vector<std::string> args{"--plugin", STAND_IN_PLUGIN};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {folder.file("in.wav"), folder.file("part.mid"),
                                 output.rfind('/', 0) == 0 || output == "-" ? output : folder.file(output)});
        return runTool(args, env);
    }

    std::vector<float> samplesOf(const std::string& path) { return readAudio(path).samples; }

    TempFolder folder;
    std::vector<float> reference;
};

struct stat statOf(const std::string& path, bool follow = true) {
    struct stat info {};
    (follow ? ::stat : ::lstat)(path.c_str(), &info);
    return info;
}

TEST_F(OutputKinds, LinksAreWrittenThroughAndStayLinks) {
    writeText(folder.file("target.wav"), "old");
    ::symlink("target.wav", folder.file("link.wav").c_str());
    ::symlink("sub/made.wav", folder.file("dangling.wav").c_str());
    ::mkdir(folder.file("sub").c_str(), 0755);
    writeText(folder.file("first.wav"), "old");
    ::link(folder.file("first.wav").c_str(), folder.file("second.wav").c_str());
    const ino_t hardInode = statOf(folder.file("first.wav")).st_ino;

    for (const char* name : {"link.wav", "dangling.wav", "first.wav"}) {
        const ToolRun run = render(name);
        ASSERT_EQ(run.exitCode, 0) << name << ": " << run.err;
    }
    EXPECT_TRUE(S_ISLNK(statOf(folder.file("link.wav"), false).st_mode));
    EXPECT_EQ(samplesOf(folder.file("target.wav")), reference);
    EXPECT_TRUE(S_ISLNK(statOf(folder.file("dangling.wav"), false).st_mode));
    EXPECT_EQ(samplesOf(folder.file("sub/made.wav")), reference);
    EXPECT_EQ(statOf(folder.file("first.wav")).st_ino, hardInode);
    EXPECT_EQ(statOf(folder.file("second.wav")).st_nlink, 2u);
    EXPECT_EQ(samplesOf(folder.file("second.wav")), reference);
    EXPECT_EQ(folder.entries(),
              (std::vector<std::string>{"dangling.wav", "first.wav", "in.wav", "link.wav", "part.mid",
                                        "reference.wav", "second.wav", "sub", "target.wav"}));
}

TEST_F(OutputKinds, AnExistingFileKeepsItsOwnerAndMode) {
    struct Case {
        const char* name;
        mode_t mode;
        bool otherOwner; // needs root to set up
    };
    const Case cases[] = {{"private.wav", 0600, false},
                          {"shared.wav", 0664, false},
                          {"theirs.wav", 0600, true},
                          {"theirs-setgid.wav", 02640, true}};
    for (const Case& c : cases) {
        if (c.otherOwner && ::geteuid() != 0) {
            continue;
        }
        const std::string path = folder.file(c.name);
        writeText(path, "old");
        ::chmod(path.c_str(), c.mode);
        if (c.otherOwner) {
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
            ::chmod(path.c_str(), c.mode); // chown clears set-id bits
        }
        const struct stat before = statOf(path);
        const ToolRun run = render(c.name);
        ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
        const struct stat after = statOf(path);
        EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
        EXPECT_EQ(after.st_uid, before.st_uid) << c.name;
        EXPECT_EQ(after.st_gid, before.st_gid) << c.name;
        EXPECT_EQ(samplesOf(path), reference) << c.name;
    }
}

TEST_F(OutputKinds, AFifoAndStandardOutputGetTheRender) {
    const std::string fifo = folder.file("fifo.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::string received;
    std::thread reader([&] { received = readText(fifo); });
    const ToolRun run = render("fifo.wav");
    reader.join();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(S_ISFIFO(statOf(fifo).st_mode));
    // A stream's header cannot give the sizes: they are the "unknown" 0xFFFFFFFF, read to the end.
    ASSERT_GT(received.size(), 12u);
    EXPECT_EQ(received.substr(0, 8), std::string("RIFF\xFF\xFF\xFF\xFF", 8));
    writeText(folder.file("received.wav"), received);
    EXPECT_EQ(samplesOf(folder.file("received.wav")), reference);

    const std::vector<std::string> args{"--plugin", STAND_IN_PLUGIN, folder.file("in.wav"),
                                        folder.file("part.mid"), "-"};
    const ToolRun piped = runToolIntoPipe(args);
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.out, received);
    // The same through the system's link to the descriptor, which stays what it was.
    std::vector<std::string> viaLink = args;
    viaLink.back() = "/dev/stdout";
    const ToolRun linked = runToolIntoPipe(viaLink);
    ASSERT_EQ(linked.exitCode, 0) << linked.err;
    EXPECT_EQ(linked.out, received);
    EXPECT_TRUE(S_ISLNK(statOf("/dev/stdout", false).st_mode));
    // Sent into a file ("> out.wav"), standard output can seek, and the header gets its sizes.
    const ToolRun redirected = runTool(args);
    ASSERT_EQ(redirected.exitCode, 0) << redirected.err;
    EXPECT_EQ(redirected.out, readText(folder.file("reference.wav")));

    std::vector<std::string> flacArgs = args;
    flacArgs.insert(flacArgs.begin(), {"--type", "flac"});
    const ToolRun flac = runToolIntoPipe(flacArgs);
    ASSERT_EQ(flac.exitCode, 0) << flac.err;
    EXPECT_EQ(flac.out.substr(0, 4), "fLaC");
    std::vector<std::string> aiffArgs = args;
    aiffArgs.insert(aiffArgs.begin(), {"--type", "aiff"});
    const ToolRun aiff = runToolIntoPipe(aiffArgs);
    EXPECT_EQ(aiff.exitCode, 1);
    EXPECT_EQ(aiff.err.rfind("keyhold-render: standard output: cannot write the output file (", 0), 0u)
        << aiff.err;
    EXPECT_NE(aiff.err.find("a stream takes .wav, .flac, .ogg or .au (see --type)"), std::string::npos)
        << aiff.err;
}

TEST_F(OutputKinds, NothingIsWrittenToATerminal) {
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    // The tool's standard output is opened through this name: the terminal's other end.
    ASSERT_EQ(::symlink(::ptsname(terminal), folder.file("tool.out").c_str()), 0);
    for (const std::vector<std::string>& target : std::vector<std::vector<std::string>>{
             {folder.file("in.wav"), folder.file("part.mid"), "-"},
             {"--plot", "-", folder.file("in.wav"), folder.file("part.mid"), folder.file("out.wav")}}) {
        std::vector<std::string> args{"--plugin", STAND_IN_PLUGIN};
        args.insert(args.end(), target.begin(), target.end());
        RunningTool tool(args, folder.path());
        EXPECT_EQ(tool.wait(), 1);
        EXPECT_NE(tool.err().find("standard output is a terminal"), std::string::npos) << tool.err();
    }
    char byte = 0;
    ::fcntl(terminal, F_SETFL, O_NONBLOCK);
    EXPECT_EQ(::read(terminal, &byte, 1), -1) << "the terminal received output";
    EXPECT_FALSE(std::ifstream(folder.file("out.wav")).good()) << "the audio was written without its picture";
    ::close(terminal);
}

TEST_F(OutputKinds, ADeviceIsWrittenIntoAndStaysADevice) {
    const ToolRun run = render("/dev/null");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const ToolRun picture = render("out.wav", {"--plot", "/dev/null"});
    ASSERT_EQ(picture.exitCode, 0) << picture.err;
    EXPECT_TRUE(S_ISCHR(statOf("/dev/null").st_mode));
    EXPECT_EQ(samplesOf(folder.file("out.wav")), reference);
}

TEST_F(OutputKinds, WhatCannotTakeAudioIsRefusedUntouched) {
    const std::string socketPath = folder.file("socket.wav");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    writeText(folder.file("readonly.wav"), "keep");
    ::chmod(folder.file("readonly.wav").c_str(), 0444);
    const std::vector<std::string> before = folder.entries();

    struct Case {
        const char* name;
        std::string message;
    };
    // A file without write permission is refused by the same rule for root, whom the system lets write it.
    const Case cases[] = {
        {"socket.wav", socketPath + ": is a socket; refusing to write into it"},
        {"readonly.wav",
         folder.file("readonly.wav") + ": cannot write the output file: it is read-only (mode 0444)"},
    };
    // Refused before anything is rendered, also the first of the two passes that --normalize makes.
    TempFolder logs;
    for (const Case& c : cases) {
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{}, std::vector<std::string>{"--normalize"}}) {
            const ToolRun run = render(c.name, options, {{"KEYHOLD_STAND_IN_LOG", logs.file("log")}});
            EXPECT_EQ(run.exitCode, 1) << c.name;
            EXPECT_EQ(run.err, "keyhold-render: " + c.message + "\n") << c.name;
            EXPECT_EQ(folder.entries(), before) << c.name;
            EXPECT_EQ(readText(logs.file("log")).find("mains 1"), std::string::npos) << c.name;
        }
    }
    EXPECT_TRUE(S_ISSOCK(statOf(socketPath).st_mode));
    EXPECT_EQ(readText(folder.file("readonly.wav")), "keep");
    ::close(sock);
}

TEST_F(OutputKinds, AFileInAReadOnlyFolderIsWrittenInPlace) {
    const std::string locked = folder.file("locked");
    ::mkdir(locked.c_str(), 0755);
    writeText(locked + "/out.wav", "old");
    ::chmod(locked.c_str(), 0555);
    TempFolder scratch; // where the temporary file goes instead
    const ToolRun run = render(locked + "/out.wav", {}, {{"TMPDIR", scratch.path()}});
    ::chmod(locked.c_str(), 0755);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(samplesOf(locked + "/out.wav"), reference);
    EXPECT_EQ(TempFolder::entriesOf(locked), std::vector<std::string>{"out.wav"});
    EXPECT_TRUE(scratch.entries().empty());
    if (::geteuid() != 0) {
        ::chmod(locked.c_str(), 0555);
        const ToolRun refused = render(locked + "/new.wav");
        ::chmod(locked.c_str(), 0755);
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.err, "keyhold-render: " + locked +
                                   "/new.wav: cannot create the output file: Permission denied\n");
    }
}

TEST_F(OutputKinds, NamesUpToTheLongestAFolderTakes) {
    for (std::size_t length : {248u, 251u, 255u}) {
        const std::string name = std::string(length - 4, 'n') + ".wav";
        const ToolRun run = render(name);
        ASSERT_EQ(run.exitCode, 0) << length << ": " << run.err;
        EXPECT_EQ(samplesOf(folder.file(name)), reference) << length;
        ::unlink(folder.file(name).c_str());
    }
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"in.wav", "part.mid", "reference.wav"}));
}

TEST_F(OutputKinds, ThePictureMayNotBeTheOutput) {
    ::symlink("reference.wav", folder.file("alias.png").c_str());
    const std::vector<std::string> before = folder.entries();
    const std::string old = readText(folder.file("reference.wav"));
    for (const std::string& picture : {folder.file("reference.wav"), folder.file("alias.png")}) {
        const ToolRun run = render("reference.wav", {"--plot", picture});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "keyhold-render: " + picture +
                               ": is the output file too; give the picture a name of its own\n");
        EXPECT_EQ(folder.entries(), before);
        EXPECT_EQ(readText(folder.file("reference.wav")), old);
    }
}

TEST_F(OutputKinds, PastThe32BitSizesAWaveBecomesRf64AndOtherTypesAreRefused) {
    // The test setting stands in for 4 GiB: 4800 stereo float frames are 38400 bytes of samples.
    const std::map<std::string, std::string> small{{"KEYHOLD_RENDER_TEST_SIZE_LIMIT", "20000"}};
    const ToolRun wave = render("big.wav", {}, small);
    ASSERT_EQ(wave.exitCode, 0) << wave.err;
    const std::string bytes = readText(folder.file("big.wav"));
    EXPECT_EQ(bytes.substr(0, 4), "RF64");
    EXPECT_EQ(bytes.substr(12, 4), "ds64");
    EXPECT_EQ(audioFormat(folder.file("big.wav")) & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
    EXPECT_EQ(samplesOf(folder.file("big.wav")), reference);
    EXPECT_EQ(readText(folder.file("reference.wav")).substr(0, 4), "RIFF");

    // The length is known from the input, so the refusal comes before the plug-in processes a block.
    writeText(folder.file("big.aiff"), "an earlier render");
    const std::vector<std::string> before = folder.entries();
    TempFolder logs;
    std::map<std::string, std::string> logged = small;
    logged["KEYHOLD_STAND_IN_LOG"] = logs.file("log");
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--normalize"}}) {
        const ToolRun aiff = render("big.aiff", options, logged);
        EXPECT_EQ(aiff.exitCode, 1);
        EXPECT_EQ(aiff.err,
                  "keyhold-render: " + folder.file("big.aiff") +
                      ": the output outgrows the 4 GiB that this file type can hold; use .wav (RF64 past 4 "
                      "GiB), .w64, .caf or .flac\n");
        EXPECT_EQ(readText(logs.file("log")).find("mains 1"), std::string::npos)
            << readText(logs.file("log"));
        EXPECT_EQ(readText(folder.file("big.aiff")), "an earlier render");
        EXPECT_EQ(folder.entries(), before);
    }
    // From a pipe the length is unknown until the end: the limit is kept as the render goes.
    const ToolRun piped =
        runTool({"--plugin", STAND_IN_PLUGIN, "-", folder.file("part.mid"), folder.file("big.aiff")}, small,
                folder.file("in.wav"));
    EXPECT_EQ(piped.exitCode, 1);
    EXPECT_NE(piped.err.find("outgrows the 4 GiB"), std::string::npos) << piped.err;
    EXPECT_EQ(readText(folder.file("big.aiff")), "an earlier render");
}

// A disk that fills up is named as what it is, whichever library writes the type, and the earlier file stays.
TEST_F(OutputKinds, AFullDiskIsSaidToBeFull) {
    writeAudio(folder.file("long.wav"), noise(2, 48000));
    // One note held throughout lets the noise through, which no encoder makes small.
    SmfWriter held(0, 480);
    held.addTrack().noteOn(0, 0, 60, 127);
    held.writeFile(folder.file("held.mid"));
    const std::string full = "No space left on device\n";
    const struct {
        const char* type;
        std::string message;
    } streams[] = {
        {"wav", "write error: " + full},
        {"flac", "write error: " + full},
        {"au", "cannot write the output file: " + full},
    };
    for (const auto& c : streams) {
        const ToolRun run = runTool({"--plugin", STAND_IN_PLUGIN, "--type", c.type, folder.file("long.wav"),
                                     folder.file("held.mid"), "/dev/full"});
        EXPECT_EQ(run.exitCode, 1) << c.type;
        EXPECT_EQ(run.err, "keyhold-render: /dev/full: " + c.message) << c.type;
    }
    // A small file system of its own, where it can be mounted (as root, outside some containers).
    const std::string small = folder.file("small");
    ::mkdir(small.c_str(), 0755);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
        std::printf("no tmpfs mounted (%s): only /dev/full was tried\n", std::strerror(errno));
        return;
    }
    for (const char* name : {"out.flac", "out.aiff", "out.wav"}) {
        const std::string out = small + "/" + name;
        writeText(out, "an earlier render");
        const ToolRun run =
            runTool({"--plugin", STAND_IN_PLUGIN, folder.file("long.wav"), folder.file("held.mid"), out});
        EXPECT_EQ(run.exitCode, 1) << name;
        EXPECT_EQ(run.err, "keyhold-render: " + out + ": write error: " + full) << name;
        EXPECT_TRUE(readText(out) == "an earlier render") << name;
        EXPECT_EQ(TempFolder::entriesOf(small), std::vector<std::string>{name});
        ::unlink(out.c_str());
    }
    ::umount2(small.c_str(), MNT_DETACH);
}

TEST_F(OutputKinds, EqualRendersAreEqualBytesWithAPlainFormatChunk) {
    for (const char* name : {"again.wav", "again.flac", "again.aiff", "again.caf"}) {
        ASSERT_EQ(render(std::string("1-") + name).exitCode, 0) << name;
        ASSERT_EQ(render(std::string("2-") + name).exitCode, 0) << name;
        EXPECT_EQ(readText(folder.file(std::string("1-") + name)),
                  readText(folder.file(std::string("2-") + name)))
            << name;
    }
    // RIFF, JUNK (room for RF64's ds64), then an 18-byte IEEE-float format chunk with no extension.
    const std::string wave = readText(folder.file("1-again.wav"));
    EXPECT_EQ(wave.substr(12, 4), "JUNK");
    EXPECT_EQ(wave.substr(48, 8), std::string("fmt \x12\0\0\0", 8));
    EXPECT_EQ(wave.substr(56, 2), std::string("\x03\0", 2)); // IEEE float
    EXPECT_EQ(wave.substr(72, 2), std::string("\0\0", 2));   // no extension
    EXPECT_EQ(wave.find("PEAK"), std::string::npos);
}

// Standard input as a pipe, fed by a thread.
ToolRun runWithPipedInput(const std::vector<std::string>& args, const std::string& feed,
                          const TempFolder& folder) {
    const std::string pipe = folder.file("stdin.pipe");
    ::mkfifo(pipe.c_str(), 0600);
    std::thread writer([&] { writeText(pipe, readText(feed)); });
    ToolRun run = runTool(args, {}, pipe);
    writer.join();
    ::unlink(pipe.c_str());
    return run;
}

TEST_F(OutputKinds, StandardInputCanBeTheAudioOrTheMidiFile) {
    const ToolRun audio =
        runWithPipedInput({"--plugin", STAND_IN_PLUGIN, "-", folder.file("part.mid"), folder.file("a.wav")},
                          folder.file("in.wav"), folder);
    ASSERT_EQ(audio.exitCode, 0) << audio.err;
    EXPECT_EQ(samplesOf(folder.file("a.wav")), reference);
    const ToolRun midi =
        runWithPipedInput({"--plugin", STAND_IN_PLUGIN, folder.file("in.wav"), "-", folder.file("m.wav")},
                          folder.file("part.mid"), folder);
    ASSERT_EQ(midi.exitCode, 0) << midi.err;
    EXPECT_EQ(samplesOf(folder.file("m.wav")), reference);
    const ToolRun both = runTool({"--plugin", STAND_IN_PLUGIN, "-", "-", folder.file("b.wav")});
    EXPECT_EQ(both.exitCode, 1);
    EXPECT_EQ(both.err, "keyhold-render: the audio and the MIDI file cannot both come from standard input\n");
}

TEST_F(OutputKinds, TypeAndEncodingAreChosenOnRequest) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int format;
        double tolerance; // of the decoded samples against the float render
    };
    const Case cases[] = {
        {"pcm16.wav", {"--encoding", "pcm16"}, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0 / 32768},
        {"pcm24.wav", {"--encoding", "pcm24"}, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1.0 / 8388608},
        {"pcm32.wav", {"--encoding", "pcm32"}, SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1e-7},
        {"double.wav", {"--encoding", "double"}, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 0},
        {"sixteen.flac", {"--encoding", "pcm16"}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1.0 / 32768},
        {"noextension", {"--type", "caf"}, SF_FORMAT_CAF | SF_FORMAT_FLOAT, 0},
        {"forced.rf64", {}, SF_FORMAT_RF64 | SF_FORMAT_FLOAT, 0},
    };
    for (const Case& c : cases) {
        const ToolRun run = render(c.name, c.options);
        ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
        EXPECT_EQ(audioFormat(folder.file(c.name)), c.format) << c.name;
        const std::vector<float> samples = samplesOf(folder.file(c.name));
        ASSERT_EQ(samples.size(), reference.size()) << c.name;
        double worst = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            worst = std::max(worst, std::abs(static_cast<double>(samples[i]) - reference[i]));
        }
        EXPECT_LE(worst, c.tolerance) << c.name;
    }
    const struct {
        const char* name;
        std::vector<std::string> options;
        std::string message;
    } refused[] = {
        {"x.wav",
         {"--encoding", "vorbis"},
         folder.file("x.wav") +
             ": a '.wav' file cannot hold vorbis samples (WAV takes pcm16, pcm24, pcm32, float or double)"},
        {"x.wav",
         {"--encoding", "pcm12"},
         "--encoding: 'pcm12' is none of pcm8, pcm16, pcm24, pcm32, float, double, ulaw, alaw, vorbis, opus, "
         "mp3"},
        {"x.wav",
         {"--type", "xyz"},
         folder.file("x.wav") + ": unknown --type 'xyz' (use .wav, .aiff, .flac, .ogg, ...)"},
    };
    for (const auto& r : refused) {
        const ToolRun run = render(r.name, r.options);
        EXPECT_EQ(run.exitCode, 1) << r.message;
        EXPECT_EQ(run.err, "keyhold-render: " + r.message + "\n");
    }
}

} // namespace
} // namespace keyhold::render
