// IFC: GlobalIds, the translators and their relationship data.
#include "Ops.hpp"

#include "HostIfc.hpp"

namespace pelmora::ops {

GSErrCode IFCGuidToAPIGuid(const KV::UniString& ifcGuid, API_Guid& out) {
    std::string text = Utf8(ifcGuid);
    std::optional<HostGuid> g = DecodeGlobalId(text);
    const Element* e = g ? H().project.FindElement(*g) : nullptr;
    // Comes before the not-found answer, so a test failure can be aimed at the GlobalId text even
    // if it decodes to no element. The output is written only on success.
    if (GSErrCode err = InjectedError("IFC_IFCGuidToAPIGuid", {text, e ? e->name : "", g ? g->ToText() : ""}))
        return err;
    if (!e)
        return APIErrBadValue;
    out = ToApi(*g);
    return NoError;
}

GSErrCode GetIFCRelationshipData(void* client, const API_IFCTranslatorIdentifier& translator,
                                 API_IFCRelationshipData& out) {
    const Translator* t = FindTranslator(H().project, translator.translatorHandle);
    if (!t)
        return APIErrBadValue;
    // The child is the key and its parent the value. Pairs are added to the caller's table, which
    // is not emptied first.
    for (const auto& [child, parent] : H().project.ParentTable(*t))
        out.parentTable.Add(ToApi(child), ToApi(parent));
    return NoError;
}

GSErrCode GetIFCExportTranslatorsList(void* client, KV::Array<API_IFCTranslatorIdentifier>& out) {
    for (const auto& t : H().project.translators) {
        API_IFCTranslatorIdentifier id;
        // This handle is what GetIFCRelationshipData uses to find the translator again.
        id.translatorHandle = TranslatorHandle(t);
        id.translatorName = Uni(t.name);
        out.Push(std::move(id));
    }
    return NoError;
}

} // namespace pelmora::ops
