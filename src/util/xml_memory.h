// libxml2's memory: the allocator it is given, the count of allocations it could not get, and
// the chunks of its small blocks; and the memory a run sets aside to report a failed allocation.
#pragma once

#include <cstdint>

/// Sets up libxml2's memory for a run: libxml2 allocates through functions that count the
/// allocations it could not get, since a failed allocation inside the library does not always
/// show in its results. Outside the sanitizer builds (which check each block of the C
/// library's), the parser is initialised first, so that its lasting state is the C library's,
/// and its small blocks then come from chunks of the tool's own.
void set_up_xml_memory();
/// The number of allocations libxml2 could not get so far.
int failed_xml_allocations();

/// Sets memory aside for the exception that reports a failed allocation: a C++ exception needs
/// memory of its own, and where even the C++ library's emergency pool could not be had (a
/// process that started with almost no memory), throwing one would end the process. False when
/// not even that memory is there.
bool hold_memory_reserve();
/// Gives the memory set aside back, if it is still held.
void release_memory_reserve();
/// Throws std::bad_alloc, the memory set aside first given back so that the exception can be
/// made; the handler of every failed `new` while the run lasts.
[[noreturn]] void throw_out_of_memory();
/// Gives the system back the memory of libxml2's small blocks that are all free again, as once
/// the schema trees are freed.
void give_back_unused_xml_memory();
/// Tells libxml2's small blocks that `ahead` bytes of schema files are still to be parsed, the
/// next one's included, after `done` bytes parsed so far: memory that the trees will fill then
/// comes in large pages.
void expect_xml_parses(std::uint64_t done, std::uint64_t ahead);
