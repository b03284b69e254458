// The player's row lists: the base list, the disc and track tree, the
// playlist entries, the device list and the saved playlists.
#include <cstring>
#include <string>
#include <strings.h>

#include "CONTROLS.h"
#include "PLAYMODEL.h"
#include "PLAYUI.h"

namespace {

// Appends one cell (the parts given, then its zero byte) to a row buffer of
// 256 bytes; parts that do not fit are cut.
struct CRowBuilder {
  // The row's cells lie one after another in the buffer, each closed by a zero byte. m_n is the
  // next free position and stops at 255, so a full buffer takes no further cell.
  char* m_p;
  size_t m_n = 0;
  explicit CRowBuilder(char* p) : m_p(p) {}
  void Cell(const char* a, const char* b = nullptr) {
    for (const char* s : {a, b}) {
      if (s == nullptr) continue;
      for (; *s && m_n < 254; s++) m_p[m_n++] = *s;
    }
    // The text loop stops at 254, which leaves room here for the cell's zero at index 254 at the
    // latest. The next line then writes a second zero that m_n does not count: "ab" gives a, b, 0,
    // 0 with m_n at 3. The next cell overwrites that zero, so the row ends in an empty cell
    // whenever building stops.
    if (m_n < 255) m_p[m_n++] = 0;
    m_p[m_n < 256 ? m_n : 255] = 0;
  }
};

// Cell bounds in thousandths of the row's width, the same unit in which RowFromPoint reports a
// click. The tables differ by depth in the tree, so a deeper row starts its title further to the
// right.
const TRowColumn kaCartColumns[4] = {{10, 90}, {100, 930}, {940, 960}, {970, 990}};
const TRowColumn kaCdColumns[4] = {{10, 90}, {100, 190}, {200, 960}, {970, 990}};
const TRowColumn kaTrackColumns[4] = {{10, 90}, {100, 190}, {200, 290}, {300, 990}};
const TRowColumn kaEntryColumns[2] = {{20, 480}, {500, 980}};
const TRowColumn kaOneColumn[1] = {{20, 980}};

}  // namespace

// ---- CRowList ----

CRowList::CRowList(u16 tMultiSelect)
    : CControl(2), m_nRowHeight(0), m_cRows(0), m_au16Flags{}, m_tMulti(tMultiSelect), m_iAnchor(0) {
  m_nRowHeight = (i16)(GetFontHeight(g_pPainter ? g_pPainter->GetTextFont() : nullptr, 0, nullptr) + 3);
  // The row height is a divisor in FitHeight, so it must never stay at zero, whatever the font
  // measurement gives.
  if (m_nRowHeight <= 0) m_nRowHeight = 16;
}

// Rounds down to whole rows, then adds the frame. With rows of 16, a height of 100 becomes 6 * 16
// = 96, plus both borders and 3.
i16 CRowList::FitHeight(i16 nHeight) {
  return (i16)((nHeight / m_nRowHeight) * m_nRowHeight + 2 * GetBorderHeight() + 3);
}

// The answer means "the caller may go on". This list has nothing being edited, so it agrees;
// CDiscTrackList answers 0 while an entered name is refused.
i16 CRowList::EndEdit(i16) { return 1; }

// The bounds check for the RowText functions. On 0 the caller's flags are left as they were.
i16 CRowList::RowFlags(i16 iRow, u16* puFlags) {
  if (iRow < 0 || iRow >= m_cRows) return 0;
  *puFlags = m_au16Flags[iRow];
  return 1;
}

// Null means that the row does not exist, and painting stops there; an existing row without text
// gives an empty string instead.
const char* CRowList::RowText(i16 iRow, u16* puFlags) { return RowFlags(iRow, puFlags) ? "" : nullptr; }

// *piLast receives the index of the last cell, not the number of cells: 0 here stands for one
// column.
const TRowColumn* CRowList::RowColumns(i16, i16* piLast) {
  *piLast = 0;
  return kaOneColumn;
}

void CRowList::VisibleRows(i16* piFirst, i16* piLast) {
  GetVisibleRowSpan(piFirst, piLast, nullptr, m_hwnd, m_cRows, m_nRowHeight);
}

void CRowList::UpdateScroll() {
  UpdateScrollRange(m_hwnd, m_cRows, m_nRowHeight, nullptr, nullptr);
  InvalidateControl(m_hwnd, nullptr, 1, 1);
}

// Ends a rename without saving it, since its row number means nothing after the refill. Count and
// flags must be zero before Fill, because the Fill functions append at m_cRows and set flags
// without clearing old ones. A selection survives only if Fill sets it again.
void CRowList::Refresh() {
  if (!EndEdit(0)) return;
  m_cRows = 0;
  std::memset(m_au16Flags, 0, sizeof(m_au16Flags));
  Fill();
  UpdateScroll();
}

// Gives the first selected row. Without a selection the index is 0, which is also a real row, so
// callers must test the returned pointer. The derived lists return a static buffer that their next
// RowText call overwrites.
const char* CRowList::GetSelectedText(i16* piIndex) {
  for (i16 i = 0; i < m_cRows; i++) {
    if (m_au16Flags[i] & kfRowSelected) {
      if (piIndex != nullptr) *piIndex = i;
      u16 u = 0;
      return RowText(i, &u);
    }
  }
  if (piIndex != nullptr) *piIndex = 0;
  return nullptr;
}

// Draws one row at once, outside a paint message. iFirst and iLast are the visible span; the row's
// place in the window is its distance from iFirst, so row 7 with iFirst 5 is drawn at position 2.
void CRowList::PaintRow(i16 iFirst, i16 iLast, i16 iRow) {
  if (iRow < iFirst || iRow > iLast || m_hwnd == nullptr || g_pPainter == nullptr) return;
  u16 uFlags = 0;
  const char* ksz = RowText(iRow, &uFlags);
  if (ksz == nullptr) return;
  i16 iLastCell = 0;
  const TRowColumn* aCells = RowColumns(iRow, &iLastCell);
  RECT rc;
  GetControlRect(m_hwnd, &rc, 0);
  HDC hdc = GetControlDC(m_hwnd);
  g_pPainter->DrawRowTexts(hdc, &rc, aCells, iLastCell, (i16)(iRow - iFirst), ksz, uFlags & kfRowUnavailable,
                           uFlags & kfRowSelected, m_nRowHeight);
  ReleaseControlDC(m_hwnd, hdc);
}

void CRowList::Paint(HDC hdc, const RECT* prc) {
  if (g_pPainter == nullptr) return;
  i16 iFirst = 0, iLast = 0, iEnd = 0;
  GetVisibleRowSpan(&iFirst, &iLast, &iEnd, m_hwnd, m_cRows, m_nRowHeight);
  // The background is counted up to iEnd, not iLast, so the space below the last entry is covered
  // too when the list is shorter than its window.
  g_pPainter->DrawListBackground(hdc, prc, (i16)(iEnd - iFirst + 1), m_nRowHeight);
  for (i16 iRow = iFirst; iRow <= iLast; iRow++) {
    u16 uFlags = 0;
    const char* ksz = RowText(iRow, &uFlags);
    if (ksz == nullptr) break;
    i16 iLastCell = 0;
    const TRowColumn* aCells = RowColumns(iRow, &iLastCell);
    g_pPainter->DrawRowTexts(hdc, prc, aCells, iLastCell, (i16)(iRow - iFirst), ksz, uFlags & kfRowUnavailable,
                             uFlags & kfRowSelected, m_nRowHeight);
  }
}

void CRowList::OnVScroll(HWND, i16 nRequest, i16 nPosition) {
  // The rename field stands at a fixed place over its row, so it is closed before the rows move
  // beneath it.
  if (EndEdit(0)) ScrollRows(nRequest, nPosition, m_hwnd, m_nRowHeight);
}

void CRowList::OnLButtonDown(u16 uKeys, const POINT* ppt) {
  if (ppt == nullptr) return;
  // -1 stands for "none" in each of these results, because 0 is a valid row.
  i16 tClear = 0, iFirst = -1, iLast = -1, iToggle = -1, iAnchor = -1;
  SelectRowsByClick(uKeys, ppt, &tClear, &iFirst, &iLast, &iToggle, &iAnchor, m_hwnd, m_iAnchor, m_cRows,
                    m_nRowHeight, nullptr);
  if (tClear || iFirst != -1 || iToggle != -1) ApplySelection(tClear, iFirst, iLast, iToggle);
  // Must follow ApplySelection, which sets m_iAnchor itself (-1 on a clear, the range's end on a
  // select). The anchor worked out from the click has the last word.
  if (iAnchor != -1) m_iAnchor = iAnchor;
}

// The rule for lists with single selection: one row, and no other row selected. Moving from row 2
// to row 4 therefore works only if the same ApplySelection call clears row 2 first.
i16 CRowList::CanSelect(i16 iFrom, i16 iTo) {
  if (iFrom != iTo) return 0;
  for (i16 i = 0; i < m_cRows; i++) {
    if (i != iFrom && (m_au16Flags[i] & kfRowSelected)) return 0;
  }
  return 1;
}

// Works in a fixed order: clear, select the range iFrom to iTo, then flip iToggle. The clear has
// to come first, or CanSelect would refuse the new row in a single selection list. Only rows whose
// flag changes are redrawn, and the visible span is read once, as nothing scrolls in between.
i16 CRowList::ApplySelection(i16 tClear, i16 iFrom, i16 iTo, i16 iToggle) {
  i16 iFirst = 0, iLast = 0;
  VisibleRows(&iFirst, &iLast);
  if (tClear) {
    for (i16 i = 0; i < m_cRows; i++) {
      if (m_au16Flags[i] & kfRowSelected) {
        m_au16Flags[i] &= (u16)~kfRowSelected;
        PaintRow(iFirst, iLast, i);
      }
    }
    m_iAnchor = -1;
  }
  if (iFrom != -1 && (m_tMulti || CanSelect(iFrom, iTo))) {
    for (i16 i = iFrom; i <= iTo && i < m_cRows; i++) {
      if (i >= 0 && !(m_au16Flags[i] & kfRowSelected)) {
        m_au16Flags[i] |= kfRowSelected;
        PaintRow(iFirst, iLast, i);
      }
    }
    m_iAnchor = iTo;
  }
  if (iToggle >= 0 && iToggle < m_cRows && (m_tMulti || CanSelect(iToggle, iToggle))) {
    m_au16Flags[iToggle] ^= kfRowSelected;
    PaintRow(iFirst, iLast, iToggle);
  }
  // Has any pending paint done now rather than when the message queue runs empty.
  if (m_hwnd != nullptr) UpdateWindow(m_hwnd);
  return 1;
}

// ---- CDiscTrackList ----

CDiscTrackList::CDiscTrackList(CPlaylistEntryList* pEntries)
    : CRowList(1), m_pEntries(pEntries), m_pRename(nullptr), m_iRenameRow(-1), m_anCartridge{}, m_anCd{},
      m_anTrack{} {
  CheckNotNull(pEntries);
}

void CDiscTrackList::SetRenameEdit(CRenameEdit* pEdit) {
  CheckNotNull(pEdit);
  m_pRename = pEdit;
}

void CDiscTrackList::RowNumbers(i16 iRow, u16* pnCartridge, u16* pnCd, u16* pnTrack) const {
  bool t = iRow >= 0 && iRow < m_cRows;
  *pnCartridge = t ? m_anCartridge[iRow] : 0;
  *pnCd = t ? m_anCd[iRow] : 0;
  *pnTrack = t ? m_anTrack[iRow] : 0;
}

void CDiscTrackList::Fill() {
  std::memset(m_anCartridge, 0, sizeof(m_anCartridge));
  std::memset(m_anCd, 0, sizeof(m_anCd));
  std::memset(m_anTrack, 0, sizeof(m_anTrack));
  i16 iPresent = -1;
  short i = 0, nNext = 0;
  // Each cartridge is written at the row past the end and counted only if it is to be shown;
  // otherwise the next one overwrites it. If 2 is absent and 5 present with "show all" off, 5
  // replaces 2 in row 0 and iPresent becomes 0.
  while (m_cRows < kcMaxRows && PlayNextCartridge(i, &nNext)) {
    m_anCartridge[m_cRows] = (u16)nNext;
    m_anCd[m_cRows] = 0;
    m_anTrack[m_cRows] = 0;
    short tPresent = PlayIsCartridgePresent(nNext);
    if (tPresent && iPresent < 0) iPresent = m_cRows;
    if (PlayGetShowAll() || tPresent) m_cRows++;
    i = nNext;
  }
  // The first cartridge that is present starts out expanded to its discs.
  if (iPresent >= 0 && iPresent < m_cRows) ToggleExpand(iPresent, 0);
}

// Builds four cells, leaving empty those that the row's depth does not use. Presence is asked anew
// on each call, and changes go to the caller's copy of the flags, not to m_au16Flags. For discs
// and cartridges the selected flag is masked, so only tracks look selected.
const char* CDiscTrackList::RowText(i16 iRow, u16* puFlags) {
  static char s_ach[256];
  if (!RowFlags(iRow, puFlags)) return nullptr;
  short c = (short)m_anCartridge[iRow], d = (short)m_anCd[iRow], t = (short)m_anTrack[iRow];
  short tPresent = (d != 0) ? PlayIsDiscPresent(c, d) : PlayIsCartridgePresent(c);
  if (tPresent) {
    *puFlags &= (u16)~kfRowUnavailable;
  } else {
    *puFlags |= kfRowUnavailable;
  }
  const char* kszNa = tPresent ? nullptr : "N/A: ";
  CRowBuilder b(s_ach);
  if (t != 0) {
    b.Cell("");
    b.Cell("");
    b.Cell("...");
    b.Cell(kszNa ? kszNa : "", PlayGetTrackTitle(c, d, t));
  } else if (d != 0) {
    *puFlags &= (u16)~kfRowSelected;
    short tHasTracks = 0;
    const char* kszTitle = PlayGetDiscTitle(c, d, &tHasTracks);
    // Whether a row is expanded is not stored; it shows in the row below. A disc is open when a
    // track of the same disc follows, a cartridge when the next row has the same cartridge number.
    bool tNextIsTrack = iRow + 1 < m_cRows && m_anCartridge[iRow + 1] == (u16)c && m_anCd[iRow + 1] == (u16)d &&
                        m_anTrack[iRow + 1] != 0;
    b.Cell("");
    b.Cell(tHasTracks && !tNextIsTrack ? " +" : " -");
    b.Cell(kszNa ? kszNa : "", kszTitle);
    b.Cell("");
  } else {
    *puFlags &= (u16)~kfRowSelected;
    bool tExpanded = iRow + 1 < m_cRows && m_anCartridge[iRow + 1] == (u16)c;
    b.Cell(tExpanded ? " -" : " +");
    b.Cell(kszNa ? kszNa : "", PlayGetCartridgeName(c));
    b.Cell("");
    b.Cell("");
  }
  return s_ach;
}

const TRowColumn* CDiscTrackList::RowColumns(i16 iRow, i16* piLast) {
  *piLast = 3;
  if (iRow < 0 || iRow >= m_cRows) return kaCartColumns;
  if (m_anTrack[iRow] != 0) return kaTrackColumns;
  if (m_anCd[iRow] != 0) return kaCdColumns;
  return kaCartColumns;
}

// i and j count cell edges: an even number is the start of cell k / 2, an odd one its end. For a
// disc row, 0 to 3 reaches from the start of cell 0 (10) to the end of cell 1 (190).
i16 CDiscTrackList::InColumns(i16 iRow, i32 x, i16 i, i16 j) {
  i16 iLast = 0;
  const TRowColumn* a = RowColumns(iRow, &iLast);
  i16 cBounds = (i16)(2 * (iLast + 1));
  if (i < 0 || j < 0 || i >= cBounds || j >= cBounds) return 0;
  auto bound = [&](i16 k) { return (k % 2) ? a[k / 2].nEnd : a[k / 2].nStart; };
  return (x >= bound(i) && x <= bound(j)) ? 1 : 0;
}

void CDiscTrackList::OnLButtonDown(u16 uKeys, const POINT* ppt) {
  // A click elsewhere in the tree commits the open rename first. If the name is refused, the click
  // is dropped and the field stays open.
  if (!EndEdit(1)) return;
  if (ppt == nullptr) return;
  i32 x = 0;
  i16 iRow = RowFromPoint(ppt, m_hwnd, m_cRows, m_nRowHeight, &x);
  if (iRow < 0) return;
  // L is the row's depth: 0 cartridge, 1 disc, 2 track. Cells 0 to L form the part that selects or
  // expands, cell L + 1 holds the title. For a track, x from 10 to 290 selects and 300 to 990
  // starts a rename.
  i16 L = m_anTrack[iRow] ? 2 : (m_anCd[iRow] ? 1 : 0);
  if (InColumns(iRow, x, 0, (i16)(2 * L + 1))) {
    if (L == 2) {
      CRowList::OnLButtonDown(uKeys, ppt);
    } else {
      ToggleExpand(iRow, 0);
      UpdateScroll();
    }
  } else if (InColumns(iRow, x, (i16)(2 * L + 2), (i16)(2 * L + 3))) {
    BeginRename(iRow, (i16)(L + 1));
  }
}

// Moves rows in the four parallel arrays together, which must stay in step. memmove is needed
// because source and target overlap. m_cRows is left to the caller.
void CDiscTrackList::MoveRows(i16 iFrom, i16 iTo, i16 cMove) {
  if (cMove <= 0) return;
  std::memmove(&m_anCartridge[iTo], &m_anCartridge[iFrom], cMove * sizeof(u16));
  std::memmove(&m_anCd[iTo], &m_anCd[iFrom], cMove * sizeof(u16));
  std::memmove(&m_anTrack[iTo], &m_anTrack[iFrom], cMove * sizeof(u16));
  std::memmove(&m_au16Flags[iTo], &m_au16Flags[iFrom], cMove * sizeof(u16));
}

// A node's descendants follow it directly, so its extent is the run of rows with the same
// cartridge number, and for a disc also the same disc number. With tCollapseOnly set, a closed
// node stays closed.
void CDiscTrackList::ToggleExpand(i16 iRow, i16 tCollapseOnly) {
  if (iRow < 0 || iRow >= m_cRows || m_anTrack[iRow] != 0) return;
  bool tCart = m_anCd[iRow] == 0;
  i16 iEnd = (i16)(iRow + 1);
  while (iEnd < m_cRows && m_anCartridge[iEnd] == m_anCartridge[iRow] && (tCart || m_anCd[iEnd] == m_anCd[iRow])) iEnd++;
  bool tChildren = iEnd > iRow + 1;
  if (tCollapseOnly) {
    if (tChildren) RemoveChildren((i16)(iRow + 1), (i16)(iEnd - 1), tCart);
    return;
  }
  if (!tChildren) {
    Expand(iRow, tCart);
    return;
  }
  // RemoveChildren accepts only the exact number of direct children, so open discs are closed
  // first. A cartridge with 2 discs, one showing 10 tracks, has 12 rows below it; after the loop
  // there are 2. The end found earlier is then out of date and is searched again.
  if (tCart && (iEnd - iRow - 1) != PlayGetDiscCount((short)m_anCartridge[iRow])) {
    for (i16 k = (i16)(iRow + 1); k < m_cRows && m_anCartridge[k] == m_anCartridge[iRow]; k++) {
      if (m_anTrack[k] == 0) ToggleExpand(k, 1);
    }
  }
  iEnd = (i16)(iRow + 1);
  while (iEnd < m_cRows && m_anCartridge[iEnd] == m_anCartridge[iRow] && (tCart || m_anCd[iEnd] == m_anCd[iRow])) iEnd++;
  RemoveChildren((i16)(iRow + 1), (i16)(iEnd - 1), tCart);
}

void CDiscTrackList::Expand(i16 iRow, i16 tIsCartridge) {
  short c = (short)m_anCartridge[iRow], d = (short)m_anCd[iRow];
  i32 n = tIsCartridge ? PlayGetDiscCount(c) : PlayGetTrackCount(c, d);
  // All or nothing: if the children would not all fit, the node stays closed.
  if (n <= 0 || m_cRows + n > kcMaxRows) return;
  MoveRows((i16)(iRow + 1), (i16)(iRow + 1 + n), (i16)(m_cRows - iRow - 1));
  for (i32 k = 1; k <= n; k++) {
    i16 r = (i16)(iRow + k);
    m_anCartridge[r] = (u16)c;
    if (tIsCartridge) {
      // Disc numbers are asked for rather than counted, each search starting from k - 1; k is the
      // preset value.
      short nCd = (short)k;
      PlayNextDisc((short)(k - 1), c, &nCd);
      m_anCd[r] = (u16)nCd;
      m_anTrack[r] = 0;
    } else {
      m_anCd[r] = (u16)d;
      m_anTrack[r] = (u16)k;
    }
    // Children inherit the parent's flags. A disc caught in a selected range carries the flag
    // unseen, and its tracks come up selected.
    m_au16Flags[r] = m_au16Flags[iRow];
  }
  m_cRows = (i16)(m_cRows + n);
}

// iFirst must be the row right below the parent, whose numbers give the expected count. Removing
// rows 5 to 7 of 20 moves 12 rows down to 5, sets the count to 17 and clears rows 17 to 19.
void CDiscTrackList::RemoveChildren(i16 iFirst, i16 iLast, i16 tIsCartridge) {
  i16 iParent = (i16)(iFirst - 1);
  if (iParent < 0 || iLast < iFirst || iLast >= m_cRows) return;
  short c = (short)m_anCartridge[iParent], d = (short)m_anCd[iParent];
  i32 nExpected = tIsCartridge ? PlayGetDiscCount(c) : PlayGetTrackCount(c, d);
  i16 n = (i16)(iLast - iFirst + 1);
  if (n != nExpected) return;
  MoveRows((i16)(iLast + 1), iFirst, (i16)(m_cRows - iLast - 1));
  m_cRows = (i16)(m_cRows - n);
  for (i16 i = m_cRows; i < m_cRows + n; i++) {
    m_anCartridge[i] = m_anCd[i] = m_anTrack[i] = 0;
    m_au16Flags[i] = 0;
  }
}

// Steps through the selected tracks, with *piPos as the cursor: start at 0 and call until it
// returns 0. Each track found loses its selection, so a second pass finds nothing. Nothing is
// redrawn here.
i16 CDiscTrackList::NextSelectedTrack(i16* piPos, i16* pnCartridge, i16* pnCd, i16* pnTrack) {
  for (i16 r = *piPos < 0 ? 0 : *piPos; r < m_cRows; r++) {
    if (m_anTrack[r] != 0 && (m_au16Flags[r] & kfRowSelected)) {
      m_au16Flags[r] &= (u16)~kfRowSelected;
      *pnCartridge = (i16)m_anCartridge[r];
      *pnCd = (i16)m_anCd[r];
      *pnTrack = (i16)m_anTrack[r];
      *piPos = (i16)(r + 1);
      return 1;
    }
  }
  *piPos = m_cRows;
  return 0;
}

const char* CDiscTrackList::EntryName(i16 iRow, const char* kszNewName) {
  if (iRow < 0 || iRow >= m_cRows) return "";
  short c = (short)m_anCartridge[iRow], d = (short)m_anCd[iRow], t = (short)m_anTrack[iRow];
  const char* ksz;
  if (t != 0) {
    ksz = PlayGetTrackTitle(c, d, t);
  } else if (d != 0) {
    short tHas = 0;
    ksz = PlayGetDiscTitle(c, d, &tHas);
  } else {
    ksz = PlayGetCartridgeName(c);
  }
  if (kszNewName != nullptr) {
    PlayRename(c, d, t, kszNewName);
    // The playlist entries read their titles from the model when drawn, so a redraw is enough to
    // show the new name.
    if (m_pEntries) m_pEntries->UpdateScroll();
  }
  return ksz ? ksz : "";
}

void CDiscTrackList::BeginRename(i16 iRow, i16 iCell) {
  i16 iFirst = 0, iLast = 0;
  VisibleRows(&iFirst, &iLast);
  // Only a visible track row can be renamed; clicks on disc and cartridge titles end here.
  if (iRow < iFirst || iRow > iLast || iRow >= m_cRows || m_anTrack[iRow] == 0) return;
  if (m_pRename == nullptr || g_pPainter == nullptr) return;
  RECT rcClient = {0, 0, 0, 0};
  if (m_hwnd) GetControlRect(m_hwnd, &rcClient, 0);
  i16 iLastCell = 0;
  const TRowColumn* a = RowColumns(iRow, &iLastCell);
  RECT rc = g_pPainter->RowCellRect(&rcClient, a, iLastCell, (i16)(iRow - iFirst), iCell, m_nRowHeight);
  m_pRename->SetText(EntryName(iRow, nullptr));
  i16 h = m_pRename->GetHeight();
  if (m_pRename->GetWindow()) {
    // Centres the field on the row: a field of 20 over a row of 16 starts 2 above it.
    MoveControl(m_pRename->GetWindow(), rc.left, rc.top - (h - m_nRowHeight) / 2, rc.right - rc.left, h, 1);
  }
  // A row number of 0 or more is what marks a rename as open for EndEdit.
  m_iRenameRow = iRow;
  m_pRename->Show();
}

// Returns 1 when no edit remains open, 0 when the name was refused and the field is shown again.
// With tCommit 0 the text is dropped without a question.
i16 CDiscTrackList::EndEdit(i16 tCommit) {
  if (m_iRenameRow < 0 || m_pRename == nullptr) return 1;
  if (tCommit) {
    i16 tChanged = 0;
    const char* ksz = m_pRename->GetText(&tChanged);
    if (ksz == nullptr) {
      WarningBox(m_hwnd, "You must have an entry name!");
      m_pRename->Show();
      return 0;
    }
    std::string strName = ksz;
    if (tChanged && strName.size() > 32) {
      WarningBox(m_hwnd, "The entry name must be less that 32 characters!");
      m_pRename->Show();
      return 0;
    }
    if (tChanged) {
      std::string strOld = EntryName(m_iRenameRow, nullptr);
      if (QuestionBox(m_hwnd, "Do you want to change the entry name\nfrom '%s' to '%s'?", strOld.c_str(),
                      strName.c_str())) {
        EntryName(m_iRenameRow, strName.c_str());
      }
      // Reached after a "no" as well, so the same text does not raise the question again.
      m_pRename->ClearChanged();
    }
  }
  m_iRenameRow = -1;
  m_pRename->Hide();
  return 1;
}

// ---- CPlaylistEntryList ----

CPlaylistEntryList::CPlaylistEntryList() : CRowList(1), m_tModified(0), m_anCartridge{}, m_anCd{}, m_anTrack{} {}

void CPlaylistEntryList::RowNumbers(i16 iRow, i16* pnCartridge, i16* pnCd, i16* pnTrack) const {
  bool t = iRow >= 0 && iRow < m_cRows;
  *pnCartridge = t ? m_anCartridge[iRow] : 0;
  *pnCd = t ? m_anCd[iRow] : 0;
  *pnTrack = t ? m_anTrack[iRow] : 0;
}

void CPlaylistEntryList::Fill() {
  m_tModified = 0;
  std::memset(m_anCartridge, 0, sizeof(m_anCartridge));
  std::memset(m_anCd, 0, sizeof(m_anCd));
  std::memset(m_anTrack, 0, sizeof(m_anTrack));
  // The rows are the queue's items as found in the tables, all located
  // through one lookup.
  m_cRows = (i16)PlayLocateItems(kcMaxRows, m_anCartridge, m_anCd, m_anTrack);
}

const char* CPlaylistEntryList::RowText(i16 iRow, u16* puFlags) {
  static char s_ach[256];
  if (!RowFlags(iRow, puFlags)) return nullptr;
  short c = m_anCartridge[iRow], d = m_anCd[iRow], t = m_anTrack[iRow];
  short tPresent = PlayIsDiscPresent(c, d);
  if (tPresent) {
    *puFlags &= (u16)~kfRowUnavailable;
  } else {
    *puFlags |= kfRowUnavailable;
  }
  short tHas = 0;
  CRowBuilder b(s_ach);
  b.Cell(tPresent ? "" : "N/A: ", PlayGetDiscTitle(c, d, &tHas));
  b.Cell(PlayGetTrackTitle(c, d, t));
  return s_ach;
}

const TRowColumn* CPlaylistEntryList::RowColumns(i16, i16* piLast) {
  *piLast = 1;
  return kaEntryColumns;
}

// The position is clamped to the list, so a value past the end appends. Queue and rows change
// together, and the caller has to redraw.
void CPlaylistEntryList::InsertRow(i16 iPos, i16 nCartridge, i16 nCd, i16 nTrack) {
  if (m_cRows >= kcMaxRows) return;
  if (iPos < 0) iPos = 0;
  if (iPos > m_cRows) iPos = m_cRows;
  // The rows are the queue: an entry the queue does not take (while play
  // has freed the tables, or the queue is full) is refused, not listed.
  if (PlayInsertEntry((u16)iPos, nCartridge, nCd, nTrack) != 0) return;
  m_tModified = 1;
  i16 cMove = (i16)(m_cRows - iPos);
  std::memmove(&m_anCartridge[iPos + 1], &m_anCartridge[iPos], cMove * sizeof(i16));
  std::memmove(&m_anCd[iPos + 1], &m_anCd[iPos], cMove * sizeof(i16));
  std::memmove(&m_anTrack[iPos + 1], &m_anTrack[iPos], cMove * sizeof(i16));
  std::memmove(&m_au16Flags[iPos + 1], &m_au16Flags[iPos], cMove * sizeof(u16));
  m_cRows++;
  m_anCartridge[iPos] = nCartridge;
  m_anCd[iPos] = nCd;
  m_anTrack[iPos] = nTrack;
  m_au16Flags[iPos] = 0;
}

// Inserts before the first selected row, or at the end without one. The new row is unselected and
// pushes the selected one down, so repeated calls keep their order: with row 3 selected, A goes to
// 3 and then B to 4.
void CPlaylistEntryList::InsertAtSelection(i16 nCartridge, i16 nCd, i16 nTrack) {
  i16 iPos = m_cRows;
  for (i16 i = 0; i < m_cRows; i++) {
    if (m_au16Flags[i] & kfRowSelected) {
      iPos = i;
      break;
    }
  }
  InsertRow(iPos, nCartridge, nCd, nTrack);
}

void CPlaylistEntryList::DeleteRows(i16 iFirst, i16 iLast) {
  if (iFirst < 0 || iLast < iFirst || iLast >= m_cRows) return;
  // Only the rows whose queue items went go: the list stays the queue.
  i16 n = 0;
  while (n < iLast - iFirst + 1 && PlayRemoveEntry((u16)iFirst) == 0) n++;
  if (n == 0) return;
  // Cut back to what the queue really removed. If rows 3 to 6 were asked for and two went, iLast
  // becomes 4 and the other rows stay.
  iLast = (i16)(iFirst + n - 1);
  m_tModified = 1;
  i16 cMove = (i16)(m_cRows - iLast - 1);
  std::memmove(&m_anCartridge[iFirst], &m_anCartridge[iLast + 1], cMove * sizeof(i16));
  std::memmove(&m_anCd[iFirst], &m_anCd[iLast + 1], cMove * sizeof(i16));
  std::memmove(&m_anTrack[iFirst], &m_anTrack[iLast + 1], cMove * sizeof(i16));
  std::memmove(&m_au16Flags[iFirst], &m_au16Flags[iLast + 1], cMove * sizeof(u16));
  m_cRows = (i16)(m_cRows - n);
  // The rows past the count stay cleared: the saved list ends at the first 0.
  for (i16 i = m_cRows; i < m_cRows + n; i++) {
    m_anCartridge[i] = m_anCd[i] = m_anTrack[i] = 0;
    m_au16Flags[i] = 0;
  }
}

// Works from the bottom up, one run of selected rows at a time, so a deletion does not shift rows
// still to be looked at. With 2, 3 and 6 selected, 6 goes first, then 2 to 3. A refused run is
// passed over.
void CPlaylistEntryList::DeleteSelected() {
  i16 i = (i16)(m_cRows - 1);
  while (i >= 0) {
    if (m_au16Flags[i] & kfRowSelected) {
      i16 iStart = i;
      while (iStart > 0 && (m_au16Flags[iStart - 1] & kfRowSelected)) iStart--;
      DeleteRows(iStart, i);
      i = (i16)(iStart - 1);
    } else {
      i--;
    }
  }
}

i16 CPlaylistEntryList::SaveEntries() {
  // The save call gets no count; a cartridge number of 0 ends the list. m_tModified stays set if
  // saving fails.
  m_anCartridge[m_cRows] = 0;
  if (!PlaySavePlaylist(m_anCartridge, m_anCd, m_anTrack)) return 0;
  m_tModified = 0;
  return 1;
}

// ---- CDeviceList ----

CDeviceList::CDeviceList() : CRowList(0), m_pOk(nullptr), m_anDevice{} {}

void CDeviceList::SetOkButton(COkButton* pOk) {
  CheckNotNull(pOk);
  m_pOk = pOk;
}

void CDeviceList::OnLButtonDblClk(u16, const POINT*) {
  if (m_pOk) m_pOk->Command();
}

void CDeviceList::Fill() {
  std::memset(m_anDevice, 0, sizeof(m_anDevice));
  u16 c = PlayGetDeviceCount();
  for (u16 r = 0; r < c && m_cRows < kcMaxRows; r++) {
    m_anDevice[m_cRows] = r;
    // The device in use is preselected. The flag can simply be added, as Refresh has cleared them
    // all.
    if (r == PlayGetCurrentDevice()) m_au16Flags[m_cRows] |= kfRowSelected;
    m_cRows++;
  }
}

const char* CDeviceList::RowText(i16 iRow, u16* puFlags) {
  static char s_ach[256];
  if (!RowFlags(iRow, puFlags)) return nullptr;
  std::memset(s_ach, 0, sizeof(s_ach));
  PlayGetDeviceName(m_anDevice[iRow], s_ach);
  // Cuts the name to 254 characters, keeping a zero at the end of the row's single cell.
  s_ach[sizeof(s_ach) - 2] = 0;
  return s_ach;
}

// ---- CSavedPlaylistList ----

CSavedPlaylistList::CSavedPlaylistList()
    : CRowList(0), m_pOpen(nullptr), m_anPlaylist{}, m_achHeld{}, m_tHolding(0), m_tFollowing(0) {}

void CSavedPlaylistList::SetOpenButton(COpenButton* pOpen) {
  CheckNotNull(pOpen);
  m_pOpen = pOpen;
}

void CSavedPlaylistList::OnLButtonDblClk(u16, const POINT*) {
  if (m_pOpen) m_pOpen->Command();
}

void CSavedPlaylistList::Fill() {
  std::memset(m_anPlaylist, 0, sizeof(m_anPlaylist));
  // Refilled for a change of the table, the row of the name that was
  // selected stays selected; otherwise (and when that name is gone) the
  // current playlist's row.
  if (!m_tFollowing) m_tHolding = 0;
  std::string strSelect = PlayGetCurrentPlaylist();
  short r = 0, n = 0;
  while (m_cRows < kcMaxRows && PlayNextPlaylist(r, &n)) {
    m_anPlaylist[m_cRows] = n;
    const char* ksz = PlayGetPlaylistName(n);
    // While following a change of names, the held name takes precedence over the current playlist.
    // Holding ends when the name is found, or with an ordinary refill.
    if (m_tHolding && ksz != nullptr && std::strcmp(ksz, m_achHeld) == 0) {
      strSelect = m_achHeld;
      m_tHolding = 0;
    }
    m_cRows++;
    r = n;
  }
  for (i16 i = 0; i < m_cRows; i++) {
    const char* ksz = PlayGetPlaylistName(m_anPlaylist[i]);
    if (ksz != nullptr && strSelect == ksz) {
      m_au16Flags[i] |= kfRowSelected;
      // One row at most may be selected in this list.
      break;
    }
  }
}

// Handles a pair of notices: before the names go, the selected one is copied; once they are
// rebuilt, the list is refilled and that name selected again.
void CSavedPlaylistList::FollowNames(i16 eNotice) {
  if (eNotice == keNoticeNamesGoing) {
    // The rows' numbers still name what they show: the selected name is
    // read now, once for a run of changes.
    if (m_tHolding) return;
    const char* ksz = GetSelectedText(nullptr);
    std::strncpy(m_achHeld, ksz ? ksz : "", sizeof(m_achHeld) - 1);
    // strncpy writes no zero when the name fills the buffer.
    m_achHeld[sizeof(m_achHeld) - 1] = 0;
    m_tHolding = m_achHeld[0] != 0 ? 1 : 0;
    return;
  }
  if (eNotice != keNoticeNamesRebuilt) return;
  // Tells Fill, reached through Refresh, to keep the held name instead of dropping it.
  m_tFollowing = 1;
  Refresh();
  m_tFollowing = 0;
}

const char* CSavedPlaylistList::RowText(i16 iRow, u16* puFlags) {
  static char s_ach[256];
  if (!RowFlags(iRow, puFlags)) return nullptr;
  const char* ksz = PlayGetPlaylistName(m_anPlaylist[iRow]);
  std::strncpy(s_ach, ksz ? ksz : "", sizeof(s_ach) - 2);
  s_ach[sizeof(s_ach) - 2] = 0;
  s_ach[sizeof(s_ach) - 1] = 0;
  return s_ach;
}

i16 CSavedPlaylistList::Contains(const char* kszName) {
  if (kszName == nullptr) return 0;
  for (i16 i = 0; i < m_cRows; i++) {
    const char* ksz = PlayGetPlaylistName(m_anPlaylist[i]);
    // The model's lookup rule: names equal without regard to case are one.
    if (ksz != nullptr && strcasecmp(ksz, kszName) == 0) return 1;
  }
  return 0;
}
