/*
 * Saves the host project as an IFC file and converts between host GUIDs and GlobalIds. SaveIfc
 * takes one of two routes: a translator with its own IFC file has that file's bytes copied;
 * otherwise a model is built from the project's spatial items, elements and systems and passed to
 * the IFC writer. Both routes end in ReplaceFile, so the target changes only once a complete
 * sibling exists. Elements are collected before systems, because a system refers to its members by
 * their index in the model's element list.
 */
#include "HostIfc.hpp"

#include "HostApp.hpp"
#include "IfcExport.hpp"

#include "KVRoot.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <system_error>

namespace fs = std::filesystem;
namespace ie = pelmora::ifcexport;

namespace pelmora {

namespace {

// Writes the file at path as a new file, with the permissions that a new file gets, in place of any
// file there: write(tmp) writes a sibling, which then replaces the file. Answers an empty text, or why
// the file was not written (the file that was there stays).
std::string ReplaceFile(const std::string& path,
                        const std::function<std::string(const std::string&)>& write) {
    // The sibling sits in the target's own folder, so the rename stays on one file system:
    // "out.ifc" is first written as "out.ifc.exporting".
    const std::string tmp = path + ".exporting";
    std::string error = write(tmp);
    if (error.empty() && std::rename(tmp.c_str(), path.c_str()) != 0)
        error = "cannot replace " + path + ": " + std::strerror(errno);
    // A failed write and a failed rename both remove the sibling; the errno text was taken above,
    // before remove can change errno.
    if (!error.empty())
        std::remove(tmp.c_str());
    return error;
}

// The copy of a translator's own IFC file: its bytes in a new file (not its permissions).
std::string CopyContent(const std::string& source, const std::string& target) {
    std::ifstream in(source, std::ios::binary);
    if (!in)
        return "cannot read " + source;
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out)
        return "cannot create " + target;
    out << in.rdbuf();
    // Closing here flushes the buffered bytes, so that a late write error, such as a full disk,
    // shows in the test below.
    out.close();
    if (!out || in.bad())
        return "cannot copy " + source + " to " + target;
    return {};
}

ie::GuidBytes Bytes(const HostGuid& g) {
    return g.TextOrderBytes();
}

// The value's own kind decides first. The definition's measure refines only reals, and its value
// kind only tells identifiers from labels in the fallback, so an integer with a length measure
// still becomes a plain Integer.
ie::Value ScalarValue(const PropertyDefinition& d, const Value& v) {
    switch (v.kind) {
    case Value::Kind::Integer:
        return ie::Value::Integer(v.integer);
    case Value::Kind::Real:
        switch (d.measure) {
        case MeasureLength:
            return ie::Value::Length(v.real);
        case MeasureArea:
            return ie::Value::Area(v.real);
        case MeasureVolume:
            return ie::Value::Volume(v.real);
        case MeasureAngle:
            return ie::Value{"IfcPlaneAngleMeasure", v.real};
        default:
            return ie::Value::Real(v.real);
        }
    case Value::Kind::Boolean:
        return ie::Value::Boolean(v.boolean);
    default:
        return d.valueKind == ValueGuid ? ie::Value::Identifier(v.text) : ie::Value::Label(v.text);
    }
}

std::string OptionLabel(const PropertyDefinition& d, const HostGuid& key) {
    for (const auto& o : d.options)
        if (o.key == key)
            return o.label;
    return {};
}

std::vector<ie::PropertySet> PropertySets(const Project& p, const std::vector<PropertyValue>& values) {
    std::vector<ie::PropertySet> sets;
    std::map<std::string, size_t> byName;
    for (const auto& pv : values) {
        const PropertyGroup* g = nullptr;
        const PropertyDefinition* d = p.FindDefinition(pv.definition, &g);
        // A value whose definition is not in the project is dropped. Past this test g is set too,
        // since FindDefinition fills both on a hit.
        if (!d)
            continue;
        // emplace stores the index that the next set will get and leaves a known name alone.
        // Values from groups A, B, A give A index 0 and B index 1, and the third value joins set
        // 0. Groups that share a name therefore share a set.
        auto [it, added] = byName.emplace(g->name, sets.size());
        if (added)
            sets.push_back({g->name, {}});
        ie::Property prop;
        prop.name = d->name;
        if (pv.status != EntryNormal) {
            prop.kind = ie::Property::Kind::SingleValue; // present without a value
        } else if (pv.value.kind == Value::Kind::Option || pv.value.kind == Value::Kind::OptionList) {
            prop.kind = ie::Property::Kind::EnumeratedValue;
            std::vector<HostGuid> keys = pv.value.kind == Value::Kind::Option
                                             ? std::vector<HostGuid>{pv.value.option}
                                             : pv.value.options;
            for (const auto& k : keys)
                prop.enumerationValues.push_back(ie::Value::Label(OptionLabel(*d, k)));
            prop.enumerationName = d->name;
            // Lists every option of the definition, picked or not, so the file also carries the
            // allowed choices.
            for (const auto& o : d->options)
                prop.enumerationOptions.push_back(ie::Value::Label(o.label));
        } else if (pv.value.kind == Value::Kind::List) {
            std::string joined;
            // The list is flattened into one label: each entry is converted as a scalar, then
            // turned to text by the type it holds, so "A" and "B" become "A; B".
            for (const auto& e : pv.value.list) {
                ie::Value v = ScalarValue(*d, e);
                std::string t;
                if (auto* s = std::get_if<std::string>(&v.data))
                    t = *s;
                else if (auto* b = std::get_if<bool>(&v.data))
                    t = *b ? "true" : "false";
                else if (auto* i = std::get_if<std::int64_t>(&v.data))
                    t = std::to_string(*i);
                else if (auto* r = std::get_if<double>(&v.data))
                    t = ie::StepReal(*r);
                joined += (joined.empty() ? "" : "; ") + t;
            }
            prop.nominalValue = ie::Value::Label(joined);
        } else {
            prop.nominalValue = ScalarValue(*d, pv.value);
        }
        sets[it->second].properties.push_back(std::move(prop));
    }
    return sets;
}

ie::SpatialItem Spatial(const SpatialItem* s, const std::string& fallbackName, const std::string& seed) {
    ie::SpatialItem out;
    if (s) {
        out.guid = Bytes(s->guid);
        out.name = s->name;
    } else {
        // A project without this level of the spatial structure: the export makes one.
        HostGuid g;
        // Character i goes into byte i % 16, so the seventeenth character folds onto byte 0 again.
        // The same seed gives the same GUID at each export, which keeps the made-up item's
        // identity stable.
        for (size_t i = 0; i < seed.size(); ++i)
            g.bytes[i % 16] =
                static_cast<uint8_t>(g.bytes[i % 16] * 31 + static_cast<unsigned char>(seed[i]));
        // Keeps byte 0 odd, so the GUID is never null.
        g.bytes[0] |= 1;
        out.guid = Bytes(g);
        out.name = fallbackName;
    }
    return out;
}

} // namespace

char** TranslatorHandle(const Translator& t) {
    GSHandle h = BMAllocateHandle(16, 0, 0);
    if (h)
        std::memcpy(*h, t.guid.bytes.data(), 16);
    return h;
}

const Translator* FindTranslator(const Project& project, const char* const* handle) {
    // The size test has to come before the copy, which reads 16 bytes whatever the handle holds.
    if (!handle || !*handle || BMGetHandleSize(handle) != 16)
        return nullptr;
    HostGuid g;
    std::memcpy(g.bytes.data(), *handle, 16);
    for (const auto& t : project.translators)
        if (t.guid == g)
            return &t;
    return nullptr;
}

std::string EncodeGlobalId(const HostGuid& guid) {
    return ie::EncodeGlobalId(Bytes(guid));
}

std::optional<HostGuid> DecodeGlobalId(const std::string& text) {
    auto b = ie::DecodeGlobalId(text);
    if (!b)
        return std::nullopt;
    return HostGuid::FromTextOrderBytes(*b);
}

std::string SaveIfc(const Host& host, const Translator& t, const std::string& path) {
    const Project& p = host.project;
    std::error_code ec;
    if (!t.ifcFile.empty()) {
        std::string source = host.ResolveProjectRelative(t.ifcFile);
        if (!fs::is_regular_file(source, ec))
            return "the translator's IFC file " + source + " does not exist";
        return ReplaceFile(path, [&](const std::string& tmp) { return CopyContent(source, tmp); });
    }

    ie::Model m;
    m.header.fileName = fs::path(path).filename().string();
    const SpatialItem *proj = nullptr, *site = nullptr, *building = nullptr;
    std::vector<const SpatialItem*> storeys;
    // The first project, site and building win and further ones are left out, while storeys are
    // all kept, in project order.
    for (const auto& s : p.spatial) {
        if (s.entity == "IfcProject" && !proj)
            proj = &s;
        else if (s.entity == "IfcSite" && !site)
            site = &s;
        else if (s.entity == "IfcBuilding" && !building)
            building = &s;
        else if (s.entity == "IfcBuildingStorey")
            storeys.push_back(&s);
    }
    m.project = Spatial(proj, p.name.empty() ? "Project" : p.name, "project:" + p.name);
    m.site = Spatial(site, "Site", "site:" + p.name);
    m.building = Spatial(building, "Building", "building:" + p.name);
    for (const auto* s : storeys) {
        ie::SpatialItem st = Spatial(s, s->name, "");
        st.elevation = s->elevation;
        m.storeys.push_back(std::move(st));
    }
    if (proj)
        m.project.propertySets = PropertySets(p, proj->values);
    if (site)
        m.site.propertySets = PropertySets(p, site->values);
    if (building)
        m.building.propertySets = PropertySets(p, building->values);
    // m.storeys was filled in the order of storeys, so index i means the same storey in both;
    // out.storey below relies on this too.
    for (size_t i = 0; i < storeys.size(); ++i)
        m.storeys[i].propertySets = PropertySets(p, storeys[i]->values);

    // The translator's relationship data gives each element's container.
    std::map<HostGuid, HostGuid> parent;
    // emplace keeps the first container when a child is listed twice.
    for (const auto& [child, container] : p.ParentTable(t))
        parent.emplace(child, container);

    // No current view, an unknown one, or one that lists no elements all lead to the whole project
    // being exported.
    const NavigatorItem* view = p.currentView.IsNull() ? nullptr : p.FindNavigatorItem(p.currentView);
    std::map<HostGuid, size_t> exported;
    for (const auto& e : p.elements) {
        if (view && !view->elements.empty() &&
            std::find(view->elements.begin(), view->elements.end(), e.guid) == view->elements.end())
            continue;
        ie::Element out;
        out.guid = Bytes(e.guid);
        out.entity = e.ifcEntity;
        out.name = e.name;
        if (!e.objectType.empty())
            out.objectType = e.objectType;
        if (!e.predefinedType.empty())
            out.predefinedType = e.predefinedType;
        // An element without a container, or whose container is not a storey, keeps no storey
        // index.
        auto it = parent.find(e.guid);
        if (it != parent.end())
            for (size_t i = 0; i < storeys.size(); ++i)
                if (storeys[i]->guid == it->second)
                    out.storey = i;
        out.propertySets = PropertySets(p, e.values);
        for (const auto& c : e.classifications) {
            const ClassificationSystem* sys = nullptr;
            if (const ClassificationItem* item = p.FindClassificationItem(c, &sys))
                out.classifications.push_back({sys->name, item->id, item->name});
        }
        // Taken before the push, so size() is the index that this element is about to get.
        exported.emplace(e.guid, m.elements.size());
        m.elements.push_back(std::move(out));
    }
    for (const auto& s : p.systems) {
        ie::System out;
        out.guid = Bytes(s.guid);
        out.entity = s.entity;
        out.name = s.name;
        if (!s.objectType.empty())
            out.objectType = s.objectType;
        if (!s.predefinedType.empty())
            out.predefinedType = s.predefinedType;
        out.propertySets = PropertySets(p, s.values);
        // Members that the view left out are skipped; the system itself is written even if none
        // remain.
        for (const auto& g : s.members) {
            auto it = exported.find(g);
            if (it != exported.end())
                out.elements.push_back(it->second);
        }
        m.systems.push_back(std::move(out));
    }
    return ReplaceFile(path, [&](const std::string& tmp) -> std::string {
        // Turns an exception into an error text, so that ReplaceFile still reaches its clean-up
        // and the old file stays in place.
        try {
            return ie::WriteFile(m, tmp);
        } catch (const std::exception& e) {
            return e.what();
        }
    });
}

} // namespace pelmora
