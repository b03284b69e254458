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

#include <w95/kernel.h>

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

// The current drive as "c:" (3 bytes); always 1: there is always a current drive.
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

// ---- path names --------------------------------------------------------------
// Paths are single-byte text of at most 259 characters in 260-byte buffers;
// drives are a letter and a colon, separators '\'. A result that would not
// fit its buffer is a failure, never a cut or an overrun.

// The full lower-case path ("c:\dir\file") of a path relative to the current
// drive and directories, '/' read as '\', "." and ".." resolved. 0 for a
// path with "\\", a colon after a character that is not a letter, an unknown
// drive or directory, or one that is too long; szFullPath then holds "c:\"
// or the drive's root.
int GetFullPath(const char* kszPath, char* szFullPath);
// A directory relative to the drive's current one made absolute (from the
// root, without the drive), in place.
int ResolveRelativeDir(const char* kszDrive, char* szPath);
// Removes the "." and ".." components of a directory that starts with '\';
// ".." at the root stays at the root; an empty result becomes "\".
int CollapseDots(char* szDirectory);
// Makes the drive and directory of the path current; 0 (nothing changed)
// when the path cannot be made full or the directory cannot be entered.
int ChangeDirectory(const char* kszPath);
// 1 when the directory can be entered; the current drive and the current
// directories of both drives are the same afterwards.
int TDirectoryExists(const char* kszPath);
// 1 for a name holding a wildcard: an extension of at most 3 characters, a
// base that is not empty, '*' only last in its part, none of = + | ; ' " , <
// > / . and blank.
int TIsMask(const char* kszMask);
// 1 for a valid 8.3 file name: at most 12 characters, base 1..8, extension
// 0..3, none of the mask's refused characters, ':', '?' and '*'.
int TIsValidFileName(const char* kszFilename);
// 1 for a valid 8.3 path: a drive only with tDrive, a mask as the last
// component only with tMask, "." and ".." only with tDots, a trailing '\'
// only with tTrailingSlash.
int TIsValidPath(const char* kszPath, int tDrive, int tMask, int tDots, int tTrailingSlash);
// Upper-cases sz, then 1 when it is within 31 characters (a file name
// without an extension: 30, a final '.' removed); a longer name gives 0 and
// is cut to the limit when tTruncate is nonzero.
int TCheckNameLength(int tFile, int tTruncate, char* sz);
// Appends '\' (when needed) and the component to the path of a 260-byte
// buffer; 0 and the path unchanged when the result would not fit.
int AppendPathComponent(char* szPath, const char* kszComp);
// Splits the last component ("\name") off the path into szLast (may be null;
// as large as szPath); a root stays whole.
int SplitLastComponent(char* szPath, char* szLast);

// ---- directory search ----------------------------------------------------------
// Find data from these wrappers always has a short name: when the system
// gives none, the first 13 characters of cFileName are copied into
// cAlternateFileName.

// FindFirstFileA without the "." and ".." entries; INVALID_HANDLE_VALUE (no
// search left open) when nothing else is found.
HANDLE FindFirstSkipDots(const char* kszPattern, WIN32_FIND_DATAA* pfd);
HANDLE FindFirstKeepDots(const char* kszPattern, WIN32_FIND_DATAA* pfd);
int TFindNextFill(HANDLE h, WIN32_FIND_DATAA* pfd);
void FindCloseHandle(HANDLE h);
// The short name (14 bytes) of the first entry found for the path.
int TGetShortName(const char* kszPath, char* szShortName);
// Level 1 copies kszPath into szOut; other levels append '\' and the short
// name of kszPath. szOut is a 260-byte buffer.
int TAppendShortStep(int iLevel, const char* kszPath, char* szOut);
// The path with every component after the first replaced by its short name;
// a trailing mask and a trailing '\' are kept. szShortPath holds 260 bytes;
// 0 (and the empty string) when a component is not found or the result would
// not fit.
int TGetShortPath(const char* kszPath, char* szShortPath);

// Lists the subdirectories, or the files, that match a pattern; the two
// searches are independent. Bit 0x100 of uFlags accepts only entries with the
// archive attribute. Name buffers hold 260 bytes.
class CDirFind {
 public:
  CDirFind();
  virtual ~CDirFind();
  CDirFind(const CDirFind&) = delete;
  CDirFind& operator=(const CDirFind&) = delete;

  int TFindFirstDir(char* szBaseDirectory, const char* kszPattern, unsigned uFlags);
  int TFindNextDir(char* szName);
  // szName may be null.
  int TFindFirstFile(char* szName, const char* kszPattern, unsigned uFlags);
  int TFindNextFile(char* szName);

 private:
  WIN32_FIND_DATAA m_fdDir;
  HANDLE m_hDir;
  WIN32_FIND_DATAA m_fdFile;
  HANDLE m_hFile;
  int m_tDirArchiveOnly;
  int m_tFileArchiveOnly;
};
