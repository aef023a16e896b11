/*
 * Runs a file dialog without showing one: it prints the title and filters, asks the installed
 * automation driver for a path and turns the answer into a location. Without a driver, or with an
 * empty or invalid path, the dialog counts as cancelled. Filters are added before Invoke, which
 * clears the previous selection each time.
 */
#include "WNInternal.hpp"

#include <filesystem>

namespace WN {

using namespace detail;

SystemDialog::~SystemDialog() = default;
void SystemDialog::SetTitle(const KV::UniString& t) {
    title = Utf8(t);
}
KV::UniString SystemDialog::GetTitle() const {
    return Uni(title);
}

FileDialog::FileDialog(Type t) : type(t) {}

void FileDialog::AddFilter(FTM::TypeID typeId, int) {
    FTM::FileType ft;
    // A type that is not registered is reported and left out, so the dialog simply offers one
    // filter less.
    if (!FTM::FileTypeManager::GetType(typeId, ft)) {
        Diagnostic("WN: file dialog filter " + std::to_string(typeId) + " is no registered file type");
        return;
    }
    filters.push_back(typeId);
}

bool FileDialog::Invoke() {
    selected = VF::Location();
    Automation::FileDialogInfo info;
    info.type = type;
    info.title = title;
    for (FTM::TypeID id : filters) {
        FTM::FileType ft;
        // Looked up again, since the type may have been unregistered after it was added.
        if (!FTM::FileTypeManager::GetType(id, ft))
            continue;
        std::string ext;
        // Extensions txt and log become "*.txt;*.log"; a type without extensions shows "(*)".
        for (const KV::UniString& e : ft.GetExtensionList())
            ext += (ext.empty() ? "*." : ";*.") + Utf8(e);
        info.filters.push_back(Utf8(ft.GetDescription()) + " (" + (ext.empty() ? "*" : ext) + ")");
    }
    std::string text = "File dialog " + std::to_string(type) + " " + Automation::QuoteText(title) + "\n";
    for (const std::string& f : info.filters)
        text += "  filter: " + Automation::QuoteText(f) + "\n";
    Print(text);
    std::string path;
    Automation::Driver* driver = Automation::GetDriver();
    bool chosen = driver != nullptr && driver->AnswerFileDialog(info, path);
    if (chosen && path.empty()) {
        Diagnostic("WN: file dialog answered with an empty path; cancelled");
        chosen = false;
    }
    if (chosen) {
        std::error_code ec;
        std::filesystem::path p(path);
        if (p.is_relative()) {
            // Resolved against the current directory. On an error the path stays relative and the
            // validity check below decides.
            auto abs = std::filesystem::absolute(p, ec);
            if (!ec)
                p = abs;
        }
        // Normalising works on the text alone, without touching the disk: /a/b/../c becomes /a/c.
        selected = VF::Location(p.lexically_normal().string().c_str());
        if (!selected.IsValid()) {
            Diagnostic("WN: file dialog answer " + Automation::QuoteText(path) +
                       " is no valid location; cancelled");
            chosen = false;
        }
    }
    Print(chosen ? "  chosen: " + Automation::QuoteText(Utf8(selected.ToDisplayText())) + "\n"
                 : "  cancelled\n");
    return chosen;
}

} // namespace WN
