// The results palette on a large result file: the host (in this process) loads the real Sentrel
// bundle, its project holds one element per record, and the palette's controls are worked as a user
// would, each action timed. Printed: one "name seconds" line per action, and the time of one
// read-and-write pass over the result file (each line read and written to another file) to compare
// them with.
//   palette_bench <Sentrel.bundle> <SentrelResult.csv> <work folder> filters <runs>
//   palette_bench <Sentrel.bundle> <SentrelResult.csv> <work folder> issues <rows>
//   palette_bench <Sentrel.bundle> <SentrelResult.csv> <work folder> show <runs>
// "filters" times "Filter", the type filter IfcWall, the first property filter entry, a click on the
// last row and hiding every row of the full list (each the fastest of <runs>); "issues" times "Create
// Issue" for the first <rows> rows; "show" times showing the palette again and "Filter" (the fastest of
// <runs>).
#include "HostApp.hpp"
#include "HostIfc.hpp"

#include "ResultFile.hpp"
#include "WNAutomation.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace fs = std::filesystem;
namespace WA = WN::Automation;

namespace {

void Discard(const char*) {}

double Seconds(const std::function<void()>& action) {
    const auto t0 = std::chrono::steady_clock::now();
    action();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Check(const WA::Result& r, const char* what) {
    if (!r) {
        std::fprintf(stderr, "%s: %s\n", what, r.message.c_str());
        std::exit(1);
    }
}

// One read-and-write pass: every line of the file read and written to another file.
void CopyLines(const std::string& from, const std::string& to) {
    ResultLineReader in(from);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    std::string line;
    while (in.next(line)) {
        line += '\n';
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
}

int RowCount() {
    std::string text;
    Check(WA::Render("", text), "render");
    const std::size_t at = text.find(", rows ");
    return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + 7);
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc >= 5 ? argv[4] : "";
    if (argc != 6 || (mode != "filters" && mode != "issues" && mode != "show")) {
        std::fprintf(
            stderr,
            "usage: palette_bench <bundle> <result.csv> <work folder> filters <runs> | issues <rows> | "
            "show <runs>\n");
        return 2;
    }
    const int repeat = std::max(1, std::atoi(argv[5]));
    const std::string bundle = argv[1], source = argv[2];
    const fs::path work = argv[3];
    fs::remove_all(work);
    fs::create_directories(work);

    FILE* transcript = std::fopen("/dev/null", "w");
    WA::SetPrintSink(&Discard);
    WA::SetDiagnosticSink(&Discard);
    pelmora::HostOptions options;
    options.dataDir = fs::absolute(work / "data").string();
    options.out = transcript;
    pelmora::Host host(options);

    // One element per record, in file order, so that every GlobalId converts; no containers, so the
    // work folder is named after the first element.
    {
        ResultLineReader in(source);
        std::string line;
        while (in.next(line)) {
            const KV::Array<KV::String> fields = splitText(line, ',');
            auto guid = pelmora::DecodeGlobalId(recordField(fields, GlobalIdField).ToStdString());
            if (!guid)
                continue;
            pelmora::Element e;
            e.guid = *guid;
            e.type = "Wall";
            e.ifcEntity = "IfcWall";
            e.name = recordField(fields, ElementIdField).ToStdString();
            host.project.elements.push_back(std::move(e));
        }
    }
    if (host.project.elements.empty()) {
        std::fprintf(stderr, "no records in %s\n", source.c_str());
        return 1;
    }
    pelmora::Translator translator;
    translator.guid = pelmora::NewGuid();
    translator.name = "IFC+SG Bench";
    host.project.translators.push_back(translator);
    const fs::path folder =
        fs::path(options.dataDir) / "Documents" / "Sentrel" / host.project.elements.front().guid.ToText();
    fs::create_directories(folder);
    const std::string result = (folder / ResultFileName).string();
    fs::copy_file(source, result, fs::copy_options::overwrite_existing);

    if (std::string error = host.LoadAddOn(bundle); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::string error;
    const double load = Seconds([&] {
        if (!host.PickMenu(32520, 1, error))
            std::fprintf(stderr, "%s\n", error.c_str());
    });
    std::printf("records %zu rows %d\n", host.project.elements.size(), RowCount());
    std::printf("show_palette %.4f\n", load);
    std::printf("read_write_pass %.4f\n", Seconds([&] { CopyLines(result, (work / "pass.csv").string()); }));

    if (mode == "filters") {
        // Each of these actions, repeated, gives the fastest of its runs.
        double filter = 1e9, type = 1e9, property = 1e9, click = 1e9;
        int last = 0;
        for (int run = 0; run < repeat; ++run) {
            filter = std::min(filter,
                              Seconds([] { Check(WA::ChooseSplitButtonItem("", "3", "Filter"), "Filter"); }));
            type = std::min(type, Seconds([] { Check(WA::ChoosePopUpItem("", "4", "IfcWall"), "type"); }));
            property =
                std::min(property, Seconds([] { Check(WA::ChoosePopUpItem("", "5", "2"), "property"); }));
            last = RowCount();
            click = std::min(click, Seconds([&] { Check(WA::ClickListRow("", "7", last), "click"); }));
        }
        std::printf("filter %.4f\n", filter);
        std::printf("type_filter %.4f\n", type);
        std::printf("property_filter %.4f (rows %d)\n", property, last);
        std::printf("row_click %.4f (row %d)\n", click, last);
        // Hiding every row of the full list, each run on the result file as the validation wrote it.
        double hide = 1e9;
        int rows = 0;
        for (int run = 0; run < repeat; ++run) {
            fs::copy_file(source, result, fs::copy_options::overwrite_existing);
            Check(WA::ChooseSplitButtonItem("", "3", "Reset"), "Reset");
            rows = RowCount();
            Check(WA::ClickListRow("", "7", 1), "select");
            Check(WA::ClickListRow("", "7", rows, WA::ClickMode::Range), "select");
            hide = std::min(hide, Seconds([] { Check(WA::ClickButton("", "2"), "hide"); }));
        }
        std::printf("hide_rows %.4f (rows %d)\n", hide, rows);
    } else if (mode == "show") {
        double show = 1e9, filter = 1e9;
        for (int run = 0; run < repeat; ++run) {
            show = std::min(show, Seconds([&] {
                                if (!host.PickMenu(32520, 1, error))
                                    std::fprintf(stderr, "%s\n", error.c_str());
                            }));
            filter = std::min(filter,
                              Seconds([] { Check(WA::ChooseSplitButtonItem("", "3", "Filter"), "Filter"); }));
        }
        std::printf("show_again %.4f\n", show);
        std::printf("filter %.4f\n", filter);
    } else {
        const int rows = repeat;
        Check(WA::ClickListRow("", "7", 1), "select");
        Check(WA::ClickListRow("", "7", rows, WA::ClickMode::Range), "select");
        const double seconds = Seconds([] { Check(WA::ClickButton("", "1"), "create issue"); });
        std::printf("create_issue %.4f (rows %d, %.2f us per row, %zu markups)\n", seconds, rows,
                    seconds / rows * 1e6, host.project.markups.size());
    }
    host.UnloadAll();
    std::fclose(transcript);
    return 0;
}
