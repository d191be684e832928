/*
 * Settles a memo's mode when it is built.
 */
#include "writer/syntax_memo.h"

#include "util/plain.h"

// Read once, so find() and add() agree.
SyntaxMemo::SyntaxMemo() : plain_(plain_paths()) {}
