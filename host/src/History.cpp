/*
 * Keeps before and after snapshots in a list with a cursor: entries below done can be undone,
 * those from done on redone. Moving the cursor copies a whole snapshot into the caller's project.
 */
#include "History.hpp"

namespace pelmora {

void History::Record(std::string name, Project before, const Project& after) {
    steps.resize(done);
    steps.push_back({std::move(name), std::move(before), after});
    done = steps.size();
}

bool History::Undo(Project& project, std::string* name) {
    if (done == 0)
        return false;
    --done;
    project = steps[done].before;
    if (name)
        *name = steps[done].name;
    return true;
}

bool History::Redo(Project& project, std::string* name) {
    if (done >= steps.size())
        return false;
    project = steps[done].after;
    if (name)
        *name = steps[done].name;
    ++done;
    return true;
}

void History::Clear() {
    steps.clear();
    done = 0;
}

} // namespace pelmora
