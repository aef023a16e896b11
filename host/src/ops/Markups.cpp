// Markups: entries, their attached elements and their comments.
#include "Ops.hpp"

#include <algorithm>
#include <vector>

namespace pelmora::ops {

namespace {

// The names by which a test setting can name a markup: its name and GUID, and the names and GUIDs of
// the elements attached to it.
std::vector<std::string> MarkupNames(const Markup& m) {
    std::vector<std::string> names{m.name, m.guid.ToText()};
    for (const auto& g : m.elements) {
        names.push_back(g.ToText());
        // An attached element that is not in the project contributes only its GUID.
        if (const Element* e = H().project.FindElement(g))
            names.push_back(e->name);
    }
    return names;
}

// Asks once for each name and returns the first error found. The last call, without names, means
// the operation is asked about even when the list is empty.
GSErrCode InjectedErrorFor(const char* operation, const std::vector<std::string>& names) {
    for (const auto& name : names)
        if (GSErrCode err = InjectedError(operation, {name}))
            return err;
    return InjectedError(operation, {});
}

} // namespace

GSErrCode MarkupCreate(void* client, API_MarkUpType& markup) {
    if (!NeedsCommand("Markup Create"))
        return APIErrGeneral;
    Markup m;
    m.name = Utf8(markup.markupName);
    if (GSErrCode err = InjectedError("Markup_Create", {m.name}))
        return err;
    // The GUID is made only after the checks, and the caller receives it once the markup is in the
    // project, so a failed call changes neither.
    m.guid = NewGuid();
    H().project.markups.push_back(m);
    markup.markupGuid = ToApi(m.guid);
    return NoError;
}

// Works in two passes: the first looks up the elements and tests for an injected failure, the
// second attaches. One unknown GUID therefore leaves the markup as it was.
GSErrCode MarkupAttachElements(void* client, const API_Guid& markup, const KV::Array<API_Guid>& elements,
                               API_MarkUpComponentTypeID kind, KV::HashTable<API_Guid, API_Guid>* map) {
    if (!NeedsCommand("Markup AttachElements"))
        return APIErrGeneral;
    Project& p = H().project;
    Markup* m = p.FindMarkup(FromApi(markup));
    if (!m)
        return APIErrBadValue;
    std::vector<std::string> names = MarkupNames(*m);
    for (const auto& g : elements) {
        const Element* e = p.FindElement(FromApi(g));
        if (!e)
            return APIErrBadValue;
        // The elements about to be attached count as names too, so a test failure can be aimed at
        // a newcomer as well as at the markup.
        names.push_back(e->name);
        names.push_back(e->guid.ToText());
    }
    if (GSErrCode err = InjectedErrorFor("Markup_AttachElements", names))
        return err;
    // An element already attached is skipped, also when the same call lists it twice: A, A, B
    // attaches A and B.
    for (const auto& g : elements)
        if (std::find(m->elements.begin(), m->elements.end(), FromApi(g)) == m->elements.end())
            m->elements.push_back(FromApi(g));
    return NoError;
}

GSErrCode MarkupAddComment(void* client, const API_Guid& markup, API_MarkUpCommentType& comment) {
    if (!NeedsCommand("Markup AddComment"))
        return APIErrGeneral;
    Markup* m = H().project.FindMarkup(FromApi(markup));
    if (!m)
        return APIErrBadValue;
    if (GSErrCode err = InjectedErrorFor("Markup_AddComment", MarkupNames(*m)))
        return err;
    MarkupComment c;
    c.guid = NewGuid();
    c.author = Utf8(comment.author);
    c.text = Utf8(comment.commentText);
    c.status = comment.commentStatus;
    m->comments.push_back(c);
    // The new id goes back through the caller's struct only after the comment has been stored.
    comment.commentId = ToApi(c.guid);
    return NoError;
}

} // namespace pelmora::ops
