// The player's controls: one class tree rooted in CControl, whose eleven
// virtual operations the event dispatch reaches. Every control is drawn by
// the painter; only the edit fields use a system window class.
#pragma once

#include <w95/windows.h>

#include "PAINTER.h"
#include "PLAYTOOL.h"
#include "ztypes.h"

// Lets window events reach a control through a CControl pointer without knowing its class. The
// root holds the window, the parent and the placement; captions, row lists and buttons add their
// own state and override the event operations they need. Push buttons split a press into
// MakeCurrent and Command, and row lists leave their content to the hooks Fill, RowText and
// RowColumns. Controls refer to one another by plain pointers that they do not own, and where two
// need each other, one gets its pointer through a setter after both are built.
class CDiscTrackList;
class CPlaylistEntryList;
class CSavedPlaylistList;
class CDeviceList;
class CStatusPanel;
class CVolumeMeter;
class CLabel;
class CEditField;
class COkButton;
class COpenButton;
class CPushButton;

// A list holds at most this many rows.
enum : i16 { kcMaxRows = 1000 };
// Row flags.
enum : u16 { kfRowSelected = 0x01, kfRowUnavailable = 0x10 };

// A control is known by its address: the focus and group pointers compare it with this, so it has
// to stay in one place for its whole life.
class CControl {
 public:
  explicit CControl(u16 cBevel = 2);
  // Controls are freed through base pointers by the table walk, so the
  // destructor is virtual from the root on.
  virtual ~CControl();
  // A copy would share the window handle, skip the live count and, in a caption control, free the
  // same text twice.
  CControl(const CControl&) = delete;
  CControl& operator=(const CControl&) = delete;

  // Slots 0-10.
  virtual i16 IsList();
  virtual i16 IsEdit();
  virtual i16 AutoRepeat();
  virtual i16 IsTabStop();
  virtual void Paint(HDC hdc, const RECT* prc);
  virtual void OnVScroll(HWND hwnd, i16 nRequest, i16 nPosition);
  virtual void OnLButtonDown(u16 uKeys, const POINT* ppt);
  virtual void OnLButtonUp(u16 uKeys, const POINT* ppt);
  virtual void OnLButtonDblClk(u16 uKeys, const POINT* ppt);
  // Nonzero means the key was used; an edit window then does not get it, while 0 lets it through.
  virtual i16 OnKey(u32 uKey);
  // Takes the height on offer and returns the height the control wants; the root accepts the
  // offer, and labels and push buttons raise it to fit their text.
  virtual i16 FitHeight(i16 nHeight);

  // The window is attached after the object is built, so m_hwnd is null until then and methods
  // that may run early test it.
  void SetWindow(HWND hwnd) { m_hwnd = hwnd; }
  HWND GetWindow() const { return m_hwnd; }
  CControl* GetParent() const { return m_pParent; }
  i32* GetRect() { return m_anRect; }
  // Places the control from dialog units measured on the main window.
  void PlaceControl(CControl* pParent, i32 x, i32 y, i32 w, i32 h);
  // A null pointer shows the warning "NULL" on the main window.
  void CheckNotNull(const void* pv);
  i16 IsFocusControl();

 protected:
  HWND m_hwnd;
  CControl* m_pParent;
  i32 m_anRect[4];
  u16 m_cBevel;
};

// Controls built and not yet freed, of any class.
i32 CountLiveControls();

class CCaptionControl : public CControl {
 public:
  explicit CCaptionControl(const char* kszCaption, u16 cBevel = 2);
  ~CCaptionControl() override;
  void SetCaption(const char* kszText);
  void SetCaptionRedraw(const char* kszText);
  // The pointer goes stale with the next SetCaption, which frees the text.
  const char* GetCaption() const { return m_pszCaption; }

 protected:
  char* m_pszCaption;
};

// Copies the caption into one static buffer without its first '&' and gives
// the character after it; the buffer is overwritten by the next call.
const char* StripAccelerator(const char* kszCaption, char* pchAccel);

// ---- Focus and the current button of each group ----
i16 SetFocusControl(CControl* pControl);
CControl* GetFocusControl();
extern CControl* g_pFocusControl;
extern CControl* g_pCurrentPushButton;
extern CControl* g_pCurrentTransportButton;
extern CControl* g_pCurrentModeButton;
extern CControl* g_pCurrentVolumeButton;
// Switches a program-wide pointer; the old and the new control are repainted
// when they are tab stops.
void SwitchCurrentControl(CControl** ppCurrent, CControl* pNew);

// ---- Labels and edit fields ----
class CLabel : public CCaptionControl {
 public:
  CLabel(const char* kszCaption, u16 tHighlight);
  void Paint(HDC hdc, const RECT* prc) override;
  i16 FitHeight(i16 nHeight) override;

 private:
  u16 m_tHighlight;
  i16 m_nTextHeight;
};

// The live text is in the system edit window, and m_pszCaption is the copy last written or read.
// Comparing the two is how a change by the user is noticed, since no event sets m_tChanged.
class CEditField : public CCaptionControl {
 public:
  CEditField();
  i16 IsEdit() override { return 1; }
  i16 IsTabStop() override { return 1; }
  i16 FitHeight(i16 nHeight) override;
  void SetText(const char* kszText);
  const char* GetText(i16* ptChanged);
  void ClearChanged() { m_tChanged = 0; }
  i16 Show();
  i16 Hide();
  i16 GetHeight() const { return m_nHeight; }

 protected:
  HFONT m_hfont;
  i16 m_nHeight;
  u16 m_tChanged;
};

class CRenameEdit : public CEditField {
 public:
  explicit CRenameEdit(CDiscTrackList* pTree);
  // Not a tab stop, so SwitchCurrentControl does not repaint it; IsEdit is still 1, so
  // SetFocusControl gives it the keyboard.
  i16 IsTabStop() override { return 0; }
  i16 OnKey(u32 uKey) override;

 private:
  CDiscTrackList* m_pTree;
};

// ---- Push buttons ----
class CPushButton : public CCaptionControl {
 public:
  CPushButton(const char* kszCaption, i32 eStyle);
  i16 IsTabStop() override { return m_tEnabled ? 1 : 0; }
  void Paint(HDC hdc, const RECT* prc) override;
  void OnLButtonDown(u16 uKeys, const POINT* ppt) override;
  i16 OnKey(u32 uKey) override;
  i16 FitHeight(i16 nHeight) override;
  // Slots 12-15.
  virtual void Command() {}
  // MakeCurrent and IsCurrent have to be overridden together and use the same group pointer, or
  // the button would be drawn from another group's state.
  virtual void MakeCurrent();
  virtual i16 IconKind() { return 0; }
  virtual i16 IsCurrent();

  void Enable(u16 tEnabled);
  u16 IsEnabled() const { return m_tEnabled; }
  // Given in the case the caption uses; OnKey turns it to upper case for its comparison.
  char GetAccelerator() const { return m_chAccel; }

 protected:
  u16 m_tEnabled;
  i16 m_nHeight;
  char m_chAccel;
  i32 m_eStyle;
};

class CHelpButton : public CPushButton {
 public:
  CHelpButton(const char* kszCaption, const char* kszHelpFile, i32 nContext);
  void Command() override;

 private:
  // The pointer is kept and the text is not copied, so the string must outlive the button.
  const char* m_kszHelpFile;
  i32 m_nContext;
};

class CVolumeButton : public CPushButton {
 public:
  CVolumeButton(const char* kszCaption, u16 tUp, CVolumeMeter* pMeter);
  // Marks a button whose press is repeated by a timer while the mouse is held, so the volume keeps
  // moving.
  i16 AutoRepeat() override { return 1; }
  void OnLButtonUp(u16 uKeys, const POINT* ppt) override;
  i16 IconKind() override { return m_tUp ? keShapeTriangleUp : keShapeTriangleDown; }
  void Command() override;
  void MakeCurrent() override;
  i16 IsCurrent() override;

 private:
  CVolumeMeter* m_pMeter;
  u16 m_tUp;
};

// For buttons whose action may drop unsaved entries. Nothing calls ConfirmDiscard for them: a
// Command that needs the question must ask it before it changes anything.
class CGuardedButton : public CPushButton {
 public:
  CGuardedButton(const char* kszCaption, i32 eStyle, CPlaylistEntryList* pEntries);
  // 1: stop (the user kept the unsaved entries); 0: go on.
  i16 ConfirmDiscard();

 protected:
  CPlaylistEntryList* m_pEntries;
};

class CTransportButton : public CGuardedButton {
 public:
  CTransportButton(const char* kszCaption, CStatusPanel* pStatus, CPlaylistEntryList* pEntries, i32 eOper);
  void Command() override;
  i16 IconKind() override;
  void MakeCurrent() override;
  i16 IsCurrent() override;

 private:
  i32 m_eOper;
  CStatusPanel* m_pStatus;
};

class CModeButton : public CGuardedButton {
 public:
  CModeButton(const char* kszCaption, i32 eMode, CDiscTrackList* pTree, CPlaylistEntryList* pEntries,
              CSavedPlaylistList* pSaved, CLabel* pLabel);
  void Command() override;
  void MakeCurrent() override;
  i16 IsCurrent() override;

 private:
  i32 m_eMode;
  CDiscTrackList* m_pTree;
  CSavedPlaylistList* m_pSaved;
  CLabel* m_pLabel;
};

// Maps the window's mode and sub-mode to the model's.
void SetNew(i32 eMode, u32 eSubModeNew);

// ---- Row lists ----
class CRowList : public CControl {
 public:
  explicit CRowList(u16 tMultiSelect);
  i16 IsList() override { return 1; }
  void Paint(HDC hdc, const RECT* prc) override;
  void OnVScroll(HWND hwnd, i16 nRequest, i16 nPosition) override;
  void OnLButtonDown(u16 uKeys, const POINT* ppt) override;
  i16 FitHeight(i16 nHeight) override;
  // Slots 11-14.
  virtual i16 EndEdit(i16 tCommit);
  // Does nothing in the root list; each list that has rows to load overrides it.
  virtual void Fill() {}
  virtual const char* RowText(i16 iRow, u16* puFlags);
  virtual const TRowColumn* RowColumns(i16 iRow, i16* piLast);

  void UpdateScroll();
  void Refresh();
  const char* GetSelectedText(i16* piIndex);
  void PaintRow(i16 iFirst, i16 iLast, i16 iRow);
  i16 CanSelect(i16 iFrom, i16 iTo);
  // The arguments match what SelectRowsByClick works out: whether to clear first, the range to
  // select, and a single row to toggle, with -1 for none.
  i16 ApplySelection(i16 tClear, i16 iFrom, i16 iTo, i16 iToggle);
  i16 GetRowCount() const { return m_cRows; }
  i16 GetRowHeight() const { return m_nRowHeight; }
  // The bound is the capacity and not the row count: -1 and 1000 give 0, but a row past m_cRows
  // still gives its stored word.
  u16 GetRowFlags(i16 iRow) const { return (iRow >= 0 && iRow < kcMaxRows) ? m_au16Flags[iRow] : 0; }
  i16 GetAnchor() const { return m_iAnchor; }

 protected:
  // *puFlags = the row's flags and nonzero below the row count, else 0.
  i16 RowFlags(i16 iRow, u16* puFlags);
  void VisibleRows(i16* piFirst, i16* piLast);

  i16 m_nRowHeight;
  i16 m_cRows;
  u16 m_au16Flags[kcMaxRows];
  u16 m_tMulti;
  // The fixed end of a range selected with shift; SelectRowsByClick takes a negative anchor as
  // none set.
  i16 m_iAnchor;
};

class CDiscTrackList : public CRowList {
 public:
  explicit CDiscTrackList(CPlaylistEntryList* pEntries);
  void OnLButtonDown(u16 uKeys, const POINT* ppt) override;
  i16 EndEdit(i16 tCommit) override;
  void Fill() override;
  const char* RowText(i16 iRow, u16* puFlags) override;
  const TRowColumn* RowColumns(i16 iRow, i16* piLast) override;

  // The edit's constructor takes this list, so the list is built first and learns of its edit
  // here.
  void SetRenameEdit(CRenameEdit* pEdit);
  void ToggleExpand(i16 iRow, i16 tCollapseOnly);
  void Expand(i16 iRow, i16 tIsCartridge);
  void RemoveChildren(i16 iFirst, i16 iLast, i16 tIsCartridge);
  i16 NextSelectedTrack(i16* piPos, i16* pnCartridge, i16* pnCd, i16* pnTrack);
  const char* EntryName(i16 iRow, const char* kszNewName);
  i16 InColumns(i16 iRow, i32 x, i16 i, i16 j);
  void BeginRename(i16 iRow, i16 iCell);
  i16 GetRenameRow() const { return m_iRenameRow; }
  void RowNumbers(i16 iRow, u16* pnCartridge, u16* pnCd, u16* pnTrack) const;

 private:
  void MoveRows(i16 iFrom, i16 iTo, i16 cMove);
  CPlaylistEntryList* m_pEntries;
  CRenameEdit* m_pRename;
  i16 m_iRenameRow;
  // Row i is described by entry i of these three arrays and of m_au16Flags, so rows that are
  // moved, added or removed must shift in all four together.
  u16 m_anCartridge[kcMaxRows];
  u16 m_anCd[kcMaxRows];
  u16 m_anTrack[kcMaxRows];
};

class CPlaylistEntryList : public CRowList {
 public:
  CPlaylistEntryList();
  void Fill() override;
  const char* RowText(i16 iRow, u16* puFlags) override;
  const TRowColumn* RowColumns(i16 iRow, i16* piLast) override;
  // ConfirmDiscard asks the user its question just while this is nonzero.
  u16 IsModified() const { return m_tModified; }
  void InsertRow(i16 iPos, i16 nCartridge, i16 nCd, i16 nTrack);
  void InsertAtSelection(i16 nCartridge, i16 nCd, i16 nTrack);
  void DeleteRows(i16 iFirst, i16 iLast);
  void DeleteSelected();
  // 1 saved; 0 not saved (the modified flag stays).
  i16 SaveEntries();
  void RowNumbers(i16 iRow, i16* pnCartridge, i16* pnCd, i16* pnTrack) const;

 private:
  u16 m_tModified;
  // One more than the rows, so that a full list still ends with a 0.
  i16 m_anCartridge[kcMaxRows + 1];
  i16 m_anCd[kcMaxRows + 1];
  i16 m_anTrack[kcMaxRows + 1];
};

class CDeviceList : public CRowList {
 public:
  CDeviceList();
  void OnLButtonDblClk(u16 uKeys, const POINT* ppt) override;
  void Fill() override;
  const char* RowText(i16 iRow, u16* puFlags) override;
  // COkButton needs the list at construction, so the link back can be set just afterwards.
  void SetOkButton(COkButton* pOk);

 private:
  COkButton* m_pOk;
  u16 m_anDevice[kcMaxRows];
};

class CSavedPlaylistList : public CRowList {
 public:
  CSavedPlaylistList();
  void OnLButtonDblClk(u16 uKeys, const POINT* ppt) override;
  void Fill() override;
  const char* RowText(i16 iRow, u16* puFlags) override;
  void SetOpenButton(COpenButton* pOpen);
  i16 Contains(const char* kszName);
  // Follows the model's name table (keNoticeNamesGoing, keNoticeNamesRebuilt):
  // refilled whenever it is rebuilt, the selection kept on the same name.
  void FollowNames(i16 eNotice);

 private:
  COpenButton* m_pOpen;
  i16 m_anPlaylist[kcMaxRows];
  // The name selected when the table began to change, until a refill finds
  // it again or the window refills the list itself.
  char m_achHeld[40];
  u16 m_tHolding;
  u16 m_tFollowing;
};

// ---- Playlist panel buttons ----
class CShowButton : public CGuardedButton {
 public:
  CShowButton(const char* kszCaption, CDiscTrackList* pTree, CLabel* pLabel, CPlaylistEntryList* pEntries);
  void Command() override;

 private:
  CDiscTrackList* m_pTree;
  CLabel* m_pLabel;
};

class COkButton : public CGuardedButton {
 public:
  COkButton(const char* kszCaption, CDeviceList* pDevices, CLabel* pDeviceLabel, CDiscTrackList* pTree,
            CLabel* pCartLabel, CPlaylistEntryList* pEntries);
  void Command() override;

 private:
  CDeviceList* m_pDevices;
  CLabel* m_pDeviceLabel;
  CDiscTrackList* m_pTree;
  CLabel* m_pCartLabel;
};

// Derived from CPushButton and not from CGuardedButton: adding entries changes the list but does
// not replace it, so there is no discard question to ask.
class CAddButton : public CPushButton {
 public:
  CAddButton(const char* kszCaption, CDiscTrackList* pTree, CPlaylistEntryList* pEntries);
  void Command() override;

 private:
  CDiscTrackList* m_pTree;
  CPlaylistEntryList* m_pEntries;
};

class CDeleteEntryButton : public CPushButton {
 public:
  CDeleteEntryButton(const char* kszCaption, CPlaylistEntryList* pEntries);
  void Command() override;

 private:
  CPlaylistEntryList* m_pEntries;
};

// Holds the pointers that the four file buttons share. It has no Command of its own, so a direct
// instance would do nothing when pressed.
class CPlaylistFileButton : public CGuardedButton {
 public:
  CPlaylistFileButton(const char* kszCaption, CSavedPlaylistList* pSaved, CEditField* pName,
                      CPlaylistEntryList* pEntries, CLabel* pLabel);

 protected:
  CSavedPlaylistList* m_pSaved;
  CEditField* m_pName;
  CLabel* m_pLabel;
};

class CNewButton : public CPlaylistFileButton {
 public:
  using CPlaylistFileButton::CPlaylistFileButton;
  void Command() override;
};

class COpenButton : public CPlaylistFileButton {
 public:
  using CPlaylistFileButton::CPlaylistFileButton;
  void Command() override;
};

class CSaveButton : public CPlaylistFileButton {
 public:
  using CPlaylistFileButton::CPlaylistFileButton;
  void Command() override;
};

class CDeletePlaylistButton : public CPlaylistFileButton {
 public:
  using CPlaylistFileButton::CPlaylistFileButton;
  void Command() override;
};

// ---- Status panel and volume meter ----
class CVolumeMeter : public CControl {
 public:
  // The meter stores no level, so a repaint has to get it from elsewhere; CVolumeButton sets the
  // volume before it invalidates the meter.
  CVolumeMeter() : CControl(2) {}
  void Paint(HDC hdc, const RECT* prc) override;
};

class CStatusPanel : public CControl {
 public:
  CStatusPanel(const char* kszMode, const char* kszCd, const char* kszTrack, const char* kszElapsed,
               const char* kszTracks, const char* kszOper);
  void Paint(HDC hdc, const RECT* prc) override;
  // Transport buttons take the panel in their constructor, so the panel is built first and is
  // given its buttons here.
  void SetControls(CControl* pLower, CControl* pUpper, CPushButton* pMode, CPushButton* pPlaylist,
                   CPushButton* pStop, CPushButton* pPlay, CPushButton* pPause, CPushButton* pPrevCd,
                   CPushButton* pNextCd, CPushButton* pPrevTrack, CPushButton* pNextTrack, CPushButton* pBack,
                   CPushButton* pForward);
  i32 Update();
  const char* OnOperation(i32 eStatus, u16* ptTime);
  void EnableButtons(i32 eStatus);
  void LatchOperation(i32 eStatus);
  void ResizeForStatus(i32 eStatus);
  const char* OperationText(i32 eStatus, u16* ptTime);
  void OnNotify(u16 u16Type, LPARAM lParam);
  static void RepaintCell(CStatusPanel* pPanel, i16 iRow, i16 iColumn);

  // What the panel shows (for tests).
  const char* GetModeText() const { return m_kszMode ? m_kszMode : ""; }
  const char* GetCdTitle() const { return m_achCd; }
  const char* GetTrackTitle() const { return m_achTrack; }
  const char* GetOperText() const { return m_achOper; }
  i16 GetNumber() const { return m_nNumber; }
  u16 GetTimeFlag() const { return m_tTime; }

 private:
  // The order is the same as that of the button parameters of SetControls, from pMode to pForward.
  // kcButtons comes last and so equals 11, the size of m_apButton; a new button goes before it.
  enum { keBtnMode, keBtnPlaylist, keBtnStop, keBtnPlay, keBtnPause, keBtnPrevCd, keBtnNextCd, keBtnPrevTrack,
         keBtnNextTrack, keBtnBack, keBtnForward, kcButtons };
  u16 m_tTime;
  i16 m_nNumber;
  const char* m_kszMode;
  char m_achCd[64];
  char m_achTrack[64];
  char m_achOper[64];
  // Room for the constructor's six texts, held as pointers, so the strings must outlive the panel.
  const char* m_akszCaption[6];
  CControl* m_pLower;
  CControl* m_pUpper;
  CPushButton* m_apButton[kcButtons];
};

// Invalidates and repaints at once the band of the meter between two levels.
void RepaintVolumeBand(CVolumeMeter* pMeter, i32 nUpperPerMille, i32 nLowerPerMille);
