// Undoable commands: every change of the project runs inside one, as one step of the undo history.
#include "Ops.hpp"

namespace pelmora::ops {

bool NeedsCommand(const char* operation) {
    if (H().InCommand())
        return true;
    H().Note(std::string("Pelmora: ") + operation +
             " refused: the project changes only inside an undoable command");
    return false;
}

GSErrCode InjectedError(const char* operation, std::initializer_list<std::string> targets) {
    const InjectedFailure* f = H().project.FailureFor(operation, targets);
    if (!f)
        return NoError;
    H().Note(std::string("Pelmora: test setting: ") + operation + " fails for \"" + f->target + "\" with " +
             std::to_string(f->error));
    return f->error;
}

GSErrCode CallUndoableCommand(void* client, const KV::UniString& name,
                              const std::function<GSErrCode()>& command) {
    const std::string step = Utf8(name);
    if (GSErrCode err = InjectedError("CallUndoableCommand", {step}))
        return err; // refused: the command is not run
    return H().RunUndoable(step, [&] { return command ? command() : APIErrNullArgument; });
}

} // namespace pelmora::ops
