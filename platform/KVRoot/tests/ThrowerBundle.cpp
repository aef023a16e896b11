// Built like an add-on bundle (hidden visibility): raises the library's exceptions and hands out
// objects and blocks that the loading program releases.
#include "KVRoot.hpp"

struct BundleObject {
    virtual ~BundleObject() = default;
    KV::UniString text{"made in the bundle"};
};

extern "C" __attribute__((visibility("default"))) void BundleUseEmptyReference() {
    KV::Ref<BundleObject, KV::Counter> empty;
    (void)empty->text;
}

extern "C" __attribute__((visibility("default"))) void* BundleNewArray() {
    return new KV::Array<KV::UniString>{"a"};
}

extern "C" __attribute__((visibility("default"))) GSHandle BundleNewHandle() {
    GSHandle h = BMAllocateHandle(3, 0, 0);
    if (h != nullptr) {
        (*h)[0] = 'o';
    }
    return h;
}
