// Markups: entries, their attached elements and their comments.
#include "Ops.hpp"

#include <algorithm>

namespace pelmora::ops {

namespace {

Markup* FindMarkup(const API_Guid& g) {
    for (auto& m : H().project.markups)
        if (m.guid == FromApi(g))
            return &m;
    return nullptr;
}

} // namespace

GSErrCode MarkupCreate(void* client, API_MarkUpType& markup) {
    if (!NeedsCommand("Markup Create"))
        return APIErrGeneral;
    Markup m;
    m.guid = NewGuid();
    m.name = Utf8(markup.markupName);
    H().project.markups.push_back(m);
    markup.markupGuid = ToApi(m.guid);
    return NoError;
}

GSErrCode MarkupAttachElements(void* client, const API_Guid& markup, const KV::Array<API_Guid>& elements,
                               API_MarkUpComponentTypeID kind, KV::HashTable<API_Guid, API_Guid>* map) {
    if (!NeedsCommand("Markup AttachElements"))
        return APIErrGeneral;
    Markup* m = FindMarkup(markup);
    if (!m)
        return APIErrBadValue;
    for (const auto& g : elements)
        if (!H().project.FindElement(FromApi(g)))
            return APIErrBadValue;
    for (const auto& g : elements)
        if (std::find(m->elements.begin(), m->elements.end(), FromApi(g)) == m->elements.end())
            m->elements.push_back(FromApi(g));
    return NoError;
}

GSErrCode MarkupAddComment(void* client, const API_Guid& markup, API_MarkUpCommentType& comment) {
    if (!NeedsCommand("Markup AddComment"))
        return APIErrGeneral;
    Markup* m = FindMarkup(markup);
    if (!m)
        return APIErrBadValue;
    MarkupComment c;
    c.guid = NewGuid();
    c.author = Utf8(comment.author);
    c.text = Utf8(comment.commentText);
    c.status = comment.commentStatus;
    m->comments.push_back(c);
    comment.commentId = ToApi(c.guid);
    return NoError;
}

} // namespace pelmora::ops
