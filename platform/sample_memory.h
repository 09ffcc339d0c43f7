// Blocks for sounds held wholly in memory.
#pragma once

#include <cstdint>

// A block of at least one byte that FreeSampleBlock releases, or nullptr. On Linux large blocks
// are aligned to 2 MiB and asked to be backed by huge pages where the system offers them:
// touched for the first time, a sound of ten megabytes otherwise costs a page fault every 4 KiB,
// which is more time than some of the work done on it. Windows gives large pages only to a user
// with a privilege an ordinary one lacks: there the blocks are the heap's own.
uint8_t* AllocSampleBlock(uint64_t bytes);

// Releases a block of AllocSampleBlock, or one of std::malloc (nullptr does nothing), and sets
// the pointer to nullptr.
void FreeSampleBlock(uint8_t*& block);
