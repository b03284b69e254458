// Structural check of an index file before LMDB reads its pages: LMDB trusts
// the pages it reads, so a truncated or damaged file is refused instead.
#pragma once

// True when the memory image of a file is a whole LMDB environment whose
// every page reachable from its newest root (the named databases and the free
// list included) lies inside the file and is well formed.
bool btCheckImage(const unsigned char* pb, unsigned long long cb);

// The same for the snapshot txnid of a mapped file of cb bytes, taken while a
// read transaction of that snapshot holds its pages: 1 whole, 0 damaged, -1
// the meta of the snapshot was rewritten under the walk (take a new snapshot).
int btCheckSnapshot(const unsigned char* pb, unsigned long long cb, unsigned psize, unsigned long long txnid);

// The two metas of an open file of cbFile bytes, read without mapping it: what
// LMDB takes from them before any page (page size, last page) is sound.
bool btCheckMetas(int fd, unsigned long long cbFile);
