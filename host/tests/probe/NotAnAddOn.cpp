// A bundle without the add-on exports: the host must refuse it.
extern "C" __attribute__((visibility("default"))) int HostNotAnAddOnMarker() {
    return 1;
}
