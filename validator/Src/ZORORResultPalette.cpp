#include "ZORORResultPalette.hpp"

#include "QXAPI.hpp"

#include <string>

void ZORORResultPalette::CreateInstance() {
    instance = KV::Ref<ZORORResultPalette, KV::Counter>(new ZORORResultPalette());
    QXAPI_KeepInMemory(true);
}

ZORORResultPalette::ZORORResultPalette()
    : WN::Palette(QXAPI_GetOwnResModule(), 32601, QXAPI_GetOwnResModule()), createIssueButton(*this, 1),
      hideRowsButton(*this, 2), filterSplitButton(*this, 3), typeFilterPopUp(*this, 4),
      propertyFilterPopUp(*this, 5), selectElementsButton(*this, 6), resultList(*this, 7),
      listSplitter(*this, 8), detailsToggleButton(*this, 9), detailTree(*this, 10) {
    AttachToAllItems(*this);
    Attach(static_cast<WN::PanelObserver&>(*this));
    BeginEventProcessing();
}

ZORORResultPalette::~ZORORResultPalette() {
    EndEventProcessing();
    Detach(static_cast<WN::PanelObserver&>(*this));
    DetachFromAllItems(*this);
}

void ZORORResultPalette::initialize_list() {}

void ZORORResultPalette::initialize_listItems() {
    resultList.DeleteItem(0);
}

KV::Array<KV::String> ZORORResultPalette::split(KV::String text, char delimiter) {
    KV::Array<KV::String> pieces;
    const std::string& s = text.ToStdString();
    std::size_t i = 0;
    while (i < s.size()) {
        std::string piece;
        if (delimiter == ',' && s[i] == '"') {
            ++i;
            while (i < s.size()) {
                if (s[i] == '"') {
                    if (i + 1 < s.size() && s[i + 1] == '"') {
                        piece += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                piece += s[i++];
            }
        }
        while (i < s.size() && s[i] != delimiter)
            piece += s[i++];
        pieces.Push(KV::String(piece));
        if (i < s.size())
            ++i; // the delimiter
    }
    return pieces;
}
