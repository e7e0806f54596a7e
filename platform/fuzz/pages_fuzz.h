// What the fuzz side of the page allocator (pages_fuzz.cpp) tells besides platform/pages.h.
#pragma once

// Blocks handed out by AllocateZeroedPages and not yet given back to ReleasePages.
long OutstandingPageBlocks();
