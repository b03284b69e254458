// File, drive and directory functions over the machine's Win32 and C runtime
// file services. Drives are written as a letter and a colon ("c:"),
// directories without their drive ("\dir\sub", "\" for a root). Results are
// truth values (1 success, 0 failure) unless said otherwise.
//
// FileExists, PathExists, the current drive and directory readers and setters
// switch the system's critical-error messages off around their file system
// call, so that an empty or missing drive gives a failure instead of the
// message that asks for the drive.
#pragma once

#include "ztypes.h"

// SetErrorMode(SEM_FAILCRITICALERRORS); returns the mode that was in force.
unsigned SetCriticalErrorsOff();
void RestoreCriticalErrors(unsigned uMode);

// 1 when a find-first search for the name (wildcards match too) finds a file
// or directory. The attributes are accepted and not used.
int FileExists(const char* kszName, unsigned uAttributes = 0);
int PathExists(const char* kszName);
// 1 when the file was deleted.
int DeleteFileChecked(const char* szFilename);
// Nonzero when the source was copied over the target (an existing target is
// replaced).
int CopyFileOver(const char* kszSource, const char* kszTarget);
// The length of the file in bytes; -1 when it cannot be opened.
long NFileSize(const char* kszName);

// The current drive as "c:" (3 bytes).
int GetCurrentDrive(char* szDrive);
// The current directory without its drive, lower-cased ("\" for a root), into
// a 260-byte buffer; the empty string and 0 on failure.
int GetCurrentDir(char* szDirectory);
// Makes the drive of the letter szDrive[0] (either case) current.
int SetCurrentDrive(const char* szDrive);
// Makes kszDrive + kszDir current (the drive with it). Texts that together
// exceed 259 characters fail with 0.
int SetCurrentDir(const char* kszDrive, const char* kszDir);
// The current directory with its drive, lower-cased, into 260 bytes.
int GetCurrentPath(char* szPath);
// The current directory of the drive of the letter kszDrive[0], which need
// not be current, like GetCurrentDir.
int GetDriveDir(const char* kszDrive, char* szDirectory);
// Makes the drive and the directory current; on failure 0 with the previous
// drive and directory current again.
int ChangeDriveDir(const char* kszDrive, const char* kszDir);

// The lower-case letters of the drives that can be made current, in order
// ("acd"; 27 bytes).
void GetDriveList(char* szDrives);
i16 TDriveExists(const char* kszDrive);
i16 TIsValidDrive(const char* kszDrive);
// Nonzero for "c" or "c:".
i16 TIsDriveLetter(const char* kszDriveLetter);
// Free bytes of the drive whose root is named ("c:\"), computed in 64 bits and
// capped at 0x7FFFFFFF (the result is a signed 32-bit count); -1 on failure.
i32 NDiskFreeBytes(const char* kszRoot);
