// Property expressions: the formulas from which a definition's default value is computed
// (host/README.md, "Expressions"). The project keeps them as written, with property references in
// braces ({SGPset_Wall:Width}); the interface's definition records carry each reference between "###"
// markers instead (###SGPset_Wall:Width###).
#pragma once

#include "Project.hpp"

#include <string>

namespace pelmora {

// True when the text is an expression of the host's syntax whose references name properties of the
// project; otherwise false with the reason.
bool ExpressionIsValid(const std::string& text, const Project& project, std::string& reason);

// The interface form of an expression: each brace outside quoted text becomes "###".
std::string InterfaceExpression(const std::string& text);
// Back from the interface form: the "###" markers outside quoted text become "{" and "}" in turn.
std::string ExpressionFromInterface(const std::string& text);

} // namespace pelmora
