// The updater's steps, each over the current directory (the install
// directory once WinMain has made it current).
#pragma once

// Applies the pending update when "ZRCSHELL.NEW" exists; returns nothing.
void ApplyPendingUpdate();
// Deletes every file that a search for the pattern finds; 0 when nothing
// matches, else 1. Individual failures are ignored.
int DeleteMatchingFiles(const char* kszPattern);
// Moves every file that a search for the pattern finds to its own name with
// the last three characters replaced by kszNewExt ("dll", "exe"); 0 when
// nothing matches, else 1. Individual failures are ignored.
int RenameMatchingFiles(const char* kszPattern, const char* kszNewExt);
