#pragma once

#include <cstddef>

namespace korvella {

// Memory that is about to be written is made present ahead, in one system call,
// instead of page by page as the writes first touch it. On a virtual machine
// each first touch of a page is a trap to the hypervisor, and a listing of ten
// thousand tasks touches a few hundred fresh pages; made present together they
// cost a fraction of that.
//
// Makes present the pages that lie wholly within [data, data + bytes). Only a
// hint: what the memory holds does not change, and on a system without the call
// the pages come on first touch as before.
void make_present(void* data, std::size_t bytes) noexcept;

// Makes about `bytes` of the allocator's heap present for the many small blocks
// about to be allocated (the texts of records): a block that size is taken,
// made present and given back, and the allocator carves the next small blocks
// from it. A hint too, and only as good as the allocator's reuse of freed memory.
void make_heap_room_present(std::size_t bytes) noexcept;

}  // namespace korvella
