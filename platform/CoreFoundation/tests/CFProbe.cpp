// Exports an unmangled symbol whose address lies inside this library.
extern "C" __attribute__((visibility("default"))) int CFProbeAnchor() {
    return 42;
}
