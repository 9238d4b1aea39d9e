#pragma once

namespace korvella::platform {

// Lets the allocator keep freed memory for the next allocation instead of
// handing it back to the system at once. A listing frees and allocates
// megabytes page after page; memory handed back and taken again costs a page
// fault for every 4 KiB touched, which on a virtual machine is most of what a
// long listing spends outside its own work. Kept are at most 64 MiB; blocks of
// 4 MiB and more still come straight from the system and go back to it.
void keep_freed_memory_for_reuse();

}  // namespace korvella::platform
