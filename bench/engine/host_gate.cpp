#include "host_gate.h"

#include "version_only_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace keyhold::bench {

HostGate::HostGate(const char* path) : instance(path, host::versionOnlyHost), effect(instance.effect()) {
    if (!instance.ok()) {
        std::fprintf(stderr, "%s: %s\n", path, instance.error().c_str());
        std::exit(1);
    }
    instance.prepare(44100.0f, 4096);
    instance.resume();
    setEvents(nullptr, 0);
}

} // namespace keyhold::bench
