// Structural check of an index file before LMDB maps it: LMDB trusts the
// pages it reads, so a truncated or damaged file is refused here instead.
#pragma once

// True when the file is a whole LMDB environment whose every page reachable
// from its newest root (the named databases and the free list included) lies
// inside the file and is well formed.
bool btCheckFile(const char* kszHostPath);
// The same over a memory image of a file.
bool btCheckImage(const unsigned char* pb, unsigned long long cb);
