// Builds the parameter list the runtime reflects from the interface the
// code generator bound.
#pragma once

#include "ast.h"
#include "compiler.h"
#include "lower.h"

namespace amber::cg {

void reflect(const Ast& ast, const ProgramInterface& iface, bool vertex, CompileResult& result);

}  // namespace amber::cg
