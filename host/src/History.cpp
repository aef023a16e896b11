#include "History.hpp"

#include <algorithm>
#include <utility>

namespace pelmora {

namespace {

// Puts the project's state at a step's end or start in place, keeping what the user looks at.
void Restore(Project& project, const Project& state) {
    std::vector<HostGuid> selection = std::move(project.selection);
    std::vector<HostGuid> zoomedTo = std::move(project.zoomedTo);
    const HostGuid currentView = project.currentView;
    project = state;
    auto gone = [&](const HostGuid& g) { return project.FindElement(g) == nullptr; };
    selection.erase(std::remove_if(selection.begin(), selection.end(), gone), selection.end());
    zoomedTo.erase(std::remove_if(zoomedTo.begin(), zoomedTo.end(), gone), zoomedTo.end());
    project.selection = std::move(selection);
    project.zoomedTo = std::move(zoomedTo);
    if (currentView.IsNull() || project.FindNavigatorItem(currentView) != nullptr)
        project.currentView = currentView;
}

} // namespace

void History::Record(std::string name, Project before, const Project& after) {
    steps.resize(done);
    steps.push_back({std::move(name), std::move(before), after});
    done = steps.size();
}

bool History::Undo(Project& project, std::string* name) {
    if (done == 0)
        return false;
    --done;
    Restore(project, steps[done].before);
    if (name)
        *name = steps[done].name;
    return true;
}

bool History::Redo(Project& project, std::string* name) {
    if (done >= steps.size())
        return false;
    Restore(project, steps[done].after);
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
