// Undo history: each named step keeps the whole project as it was before and after the step. What the
// user looks at (the selection, the elements the view last zoomed to, the current view) is no part of
// a step: undo and redo leave it as it is.
#pragma once

#include "Project.hpp"

#include <string>
#include <vector>

namespace pelmora {

class History {
public:
    struct Step {
        std::string name;
        Project before;
        Project after;
    };

    // Records a finished step. A step that changed nothing is still recorded (the user sees its name).
    // Recording drops every step that was undone.
    void Record(std::string name, Project before, const Project& after);

    // Restores the project to the state before the last done step. Answers false when nothing is left.
    // The selection and the zoomed elements keep those that the restored project has; the current view
    // stays when the restored project has it.
    bool Undo(Project& project, std::string* name = nullptr);
    bool Redo(Project& project, std::string* name = nullptr);

    bool CanUndo() const { return done > 0; }
    bool CanRedo() const { return done < steps.size(); }
    const std::vector<Step>& Steps() const { return steps; }
    size_t DoneCount() const { return done; }
    void Clear();

private:
    std::vector<Step> steps;
    size_t done = 0;
};

} // namespace pelmora
