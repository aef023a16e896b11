// Menus, handlers and the session report.
#include "Ops.hpp"

#include "HostFiles.hpp"
#include "YR.hpp"

#include <cctype>
#include <cstdio>

namespace pelmora::ops {

namespace {

// Report lines: printf-style, from the format and the add-on's argument list. Only number directives
// read an argument; a directive that would read a pointer (%s, %n, %p, ...) is written as it stands,
// so that a report line can never read memory it was not given.

std::string FormatReport(const std::string& format, va_list args) {
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%') {
            out += c;
            continue;
        }
        // Keeps the place of the "%" so that a directive that is not carried out can be copied
        // whole. A doubled sign gives one: "100%%" becomes "100%".
        size_t start = i++;
        if (i < format.size() && format[i] == '%') {
            out += '%';
            continue;
        }
        std::string spec = "%";
        while (i < format.size() && std::strchr("-+ #0", format[i]))
            spec += format[i++];
        // The length limit bounds the directive rebuilt for snprintf. After eleven digits the next
        // one is taken as the conversion character, which matches none, so the directive is
        // written out as text.
        while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])) && spec.size() < 12)
            spec += format[i++];
        if (i < format.size() && format[i] == '.') {
            spec += format[i++];
            while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])) &&
                   spec.size() < 16)
                spec += format[i++];
        }
        // The length letters are left out of spec and only each "l" is counted. An "h" needs no
        // handling, because a short argument is promoted to int when passed.
        int longs = 0;
        while (i < format.size() && (format[i] == 'l' || format[i] == 'h') && longs < 2) {
            if (format[i] == 'l')
                ++longs;
            ++i;
        }
        char conv = i < format.size() ? format[i] : '\0';
        char buf[128];
        // The test for the terminator is needed because strchr finds '\0' at the end of any
        // string, so a format ending inside a directive would pass for a number.
        if (std::strchr("diuxXoc", conv) && conv != '\0') {
            if (longs > 0) {
                long long v = va_arg(args, long long);
                std::snprintf(buf, sizeof buf, (spec + "ll" + conv).c_str(), v);
            } else {
                int v = va_arg(args, int);
                std::snprintf(buf, sizeof buf, (spec + conv).c_str(), v);
            }
            out += buf;
        } else if (std::strchr("fFeEgG", conv) && conv != '\0') {
            double v = va_arg(args, double);
            std::snprintf(buf, sizeof buf, (spec + conv).c_str(), v);
            out += buf;
        } else {
            // Not read: written as it stands.
            out += format.substr(start, (conv == '\0' ? i : i + 1) - start);
            if (conv == '\0')
                break;
        }
    }
    return out;
}

} // namespace

GSErrCode RegisterMenu(const API_MenuRegistration* rec) {
    Host& h = H();
    // Works only while the host is registering an add-on, as the record does not say whose menu it
    // is.
    AddOn* a = h.registering;
    if (!a || !rec)
        return APIErrGeneral;
    AddOnMenu m;
    m.id = rec->menuStringId;
    if (const YR::MenuLayout* spec = YR::FindMenu(a->resModule, m.id)) {
        m.title = spec->title;
        m.items = spec->items;
    } else {
        // A menu given as a plain string list: its strings are the items.
        std::string text;
        // Strings are numbered from 1 and the first missing one ends the list, with at most 999
        // items.
        for (int i = 1; YR::GetString(a->resModule, m.id, i, 0, text) && i < 1000; ++i)
            m.items.push_back(text);
        if (m.items.empty())
            return APIErrBadValue;
    }
    // Ids stay unique within an add-on, so InstallMenuHandler can stop at its first match.
    for (const auto& other : a->menus)
        if (other.id == m.id)
            return APIErrBadValue;
    a->menus.push_back(std::move(m));
    return NoError;
}

GSErrCode InstallMenuHandler(void* client, int32_t menuStringId, APIMenuCommandProc* handler) {
    AddOn* a = H().AddOnOfClient(client);
    if (!a)
        return APIErrGeneral;
    for (auto& m : a->menus)
        if (m.id == menuStringId) {
            m.handler = handler;
            return NoError;
        }
    // A menu must be registered before its handler can be installed.
    return APIErrBadValue;
}

void KeepInMemory(void* client, bool keep) {
    if (AddOn* a = H().AddOnOfClient(client))
        a->keepInMemory = keep;
}

GSErrCode WriteReport(void* client, const KV::UniString& format, int64_t showAlert, va_list* args) {
    if (!args)
        return APIErrNullArgument;
    va_list copy;
    // Reading uses up an argument list, so the caller's own is left where it was and only the copy
    // is consumed.
    va_copy(copy, *args);
    std::string line = FormatReport(Utf8(format), copy);
    va_end(copy);
    H().report.Add(line);
    if (showAlert)
        ShowReportAlert(line);
    return NoError;
}

} // namespace pelmora::ops
