// keyhold-installed-check: loads the plug-ins an installer put in place, the way hosts do, and checks that
// each is Keyhold. Run by the installer stage under wine with the installed paths:
//   keyhold-installed-check --vst2 DLL --vst3 BUNDLE [--clap FILE]
// Prints one line per check; exit status 1 when any fails, 2 for a bad command line.
#include "host/plugin_instance.h"
#ifndef KEYHOLD_NO_CLAP
#include "clap_test_host.h"
#endif
#include "version_only_host.h"
#include "vst3_host.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The program takes the command line as pairs of option and path and hands each path to its
// format's check, which loads the module and compares what it declares about itself. Each check
// ends in one call to report, and a failed load ends only that check, so later pairs still run.
// This count is the only state the checks share, and main turns it into the exit status.
int failures = 0;

void report(bool ok, const std::string& what) {
    std::printf("  %s  %s\n", ok ? "ok  " : "FAIL", what.c_str());
    failures += ok ? 0 : 1;
}

void checkVst2(const std::string& path) {
    keyhold::host::Vst2Instance plugin(path, keyhold::host::versionOnlyHost);
    if (!plugin.ok()) {
        report(false, "VST 2 " + path + " loads: " + plugin.error());
        return;
    }
    const AEffect* effect = plugin.effect();
    report(effect->uniqueID == fourCharCode('K', 'h', 'l', 'd') && effect->numInputs == 2 &&
               effect->numOutputs == 2,
           "VST 2 " + path + ": the effect Khld, 2 in, 2 out");
}

void checkVst3(const std::string& bundle) {
    keyhold::vst3test::Vst3Module module;
    if (!module.load(keyhold::vst3test::bundleLibrary(bundle))) {
        report(false, "VST3 " + bundle + " loads: " + module.error());
        return;
    }
    keyhold::vst3::PClassInfo info{};
    // The order matters: class 0 is asked for only once the factory has counted at least one, and
    // the name is read only after that call returned 0. Further classes are allowed.
    bool named = module.factory()->countClasses() >= 1 && module.factory()->getClassInfo(0, &info) == 0 &&
                 std::strcmp(info.name, "Keyhold") == 0;
    report(named, "VST3 " + bundle + ": the factory makes Keyhold");
}

#ifndef KEYHOLD_NO_CLAP
void checkClap(const std::string& path) {
    keyhold::testing::ClapLibrary library;
    if (!library.load(path)) {
        report(false, "CLAP " + path + " loads: " + library.error());
        return;
    }
    const auto* factory = library.factory();
    // A null factory or any count but one leaves this null, which the report tests before it reads
    // the id.
    const auto* descriptor = factory && factory->get_plugin_count(factory) == 1
                                 ? factory->get_plugin_descriptor(factory, 0)
                                 : nullptr;
    report(descriptor && std::strcmp(descriptor->id, "com.kestrelith.keyhold") == 0,
           "CLAP " + path + ": the factory holds com.kestrelith.keyhold");
}
#else
// Asking for this check in such a build counts as a failure, not a skip.
void checkClap(const std::string& path) {
    report(false, "CLAP " + path + ": this build has no CLAP layer");
}
#endif

} // namespace

int main(int argc, char** argv) {
    // argc includes the program's name, so whole pairs make it odd: two pairs give 5, while 4
    // means an option lacks its path.
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: %s --vst2 DLL --vst3 BUNDLE [--clap FILE]\n", argv[0]);
        return 2;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--vst2") {
            checkVst2(argv[i + 1]);
        } else if (option == "--vst3") {
            checkVst3(argv[i + 1]);
        } else if (option == "--clap") {
            checkClap(argv[i + 1]);
        } else {
            // Pairs before the unknown option have already been checked and printed; 2 is returned
            // even if one of them failed.
            std::fprintf(stderr, "%s: unknown option %s\n", argv[0], argv[i]);
            return 2;
        }
    }
    return failures == 0 ? 0 : 1;
}
