// The stand-in for the Windows shell, as far as the system meets it: for a
// drive it loads the shell extensions registered for drives in HKCR
// (Drive\shellex\ContextMenuHandlers\NAME and ...\PropertySheetHandlers\NAME,
// whose default value is a class id whose CLSID\{id}\InprocServer32 default
// value is the library), hands each the drive as a CF_HDROP selection, shows
// the drive's context menu on the desktop with the extensions' items and
// invokes the picked one, shows the drive's property sheet with the
// extensions' pages (OK, Cancel, Apply), asks each library whether it can be
// unloaded once the shell is idle (and unloads it when it can), and reads
// the drive's label again when a WM_DEVICECHANGE names the drive.
//
// `w95 shell menu|properties|handlers DRIVE` is the front end. What the shell
// does is printed one line at a time and kept in the machine's log/shell.log.
#pragma once

#include <w95/objbase.h>

#include <functional>
#include <string>
#include <vector>

namespace w95shell {

// The kinds of drive handler the shell reads.
inline constexpr char kszContextMenuHandlers[] = "ContextMenuHandlers";
inline constexpr char kszPropertySheetHandlers[] = "PropertySheetHandlers";

struct zHandler {
  std::string name;       // the handler's key name
  std::string clsidText;  // "{...}" as registered
  CLSID clsid{};
  std::string server;     // InprocServer32: the library's Windows path
  std::string problem;    // why it cannot be used ("" when it can)
};

// The drive handlers of one kind, in the registry's order; those
// whose class id or server is missing or malformed carry a problem.
std::vector<zHandler> DriveHandlers(const char* kszKind);

// "E", "E:", "e:\" -> 'E'; false for anything else.
bool ParseDrive(const char* ksz, char* pchDrive);

// The drive's volume label, or "" (with false) when it has none to read.
bool ReadLabel(char chDrive, std::string* pLabel);

// A data object holding the selection (CF_HDROP, TYMED_HGLOBAL), with one
// reference for the caller.
IDataObject* CreateSelection(const std::vector<std::string>& paths);

// Where the shell's lines go (besides log/shell.log); stdout by default.
void SetOutput(std::function<void(const std::string&)> fn);

// The verbs; each returns the process exit code (0 done, 1 failed, 2 bad
// request). Menu and Properties are modal: they wait for the user's pick or
// for the sheet to close (`w95 ctl pick`, `w95 ctl press`).
int Menu(char chDrive);
int Properties(char chDrive);
int Handlers();

}  // namespace w95shell
