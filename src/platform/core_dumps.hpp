#pragma once

namespace korvella::platform {

// Makes this process leave no core dump, whatever kills it: the core size limit
// drops to zero (the hard limit too, so nothing later in the process raises it)
// and the process is marked not dumpable, which also keeps other processes of
// the same user from attaching to it and reading its memory. A crash of a
// program that holds the account password, the tokens and the unlocked keys
// must not write them to disk. Failures are ignored: there is nothing better
// to do than run on.
void disable_core_dumps();

}  // namespace korvella::platform
