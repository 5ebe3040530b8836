// Recursive descent over declarations and statements, a precedence table for
// binary operators.  Errors put the parser in panic mode until the next
// statement boundary, so one mistake gives one message.
#pragma once

#include <vector>

#include "ast.h"
#include "diagnostics.h"
#include "token.h"

namespace amber::cg {

void parse(const std::vector<Token>& tokens, Ast& ast, Diagnostics& diags);

}  // namespace amber::cg
