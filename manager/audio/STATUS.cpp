// The status panel with its seven-segment read-out, and the volume meter.
#include <cstring>

#include "CONTROLS.h"
#include "PLAYMODEL.h"
#include "PLAYUI.h"

namespace {
// Set while a poll in playlist mode found no disc.
i16 g_tNoDiscLatch = 0;

// A null source gives an empty string. strncpy writes no terminator when 63 or more characters are
// copied, hence the explicit zero at index 63; szOut must have room for 64 bytes.
void CopyTitle(char* szOut, const char* ksz) {
  std::strncpy(szOut, ksz ? ksz : "", 63);
  szOut[63] = 0;
}
}  // namespace

void CVolumeMeter::Paint(HDC hdc, const RECT* prc) {
  // The volume is scaled to thousandths of 32, multiplying before the integer division so that the
  // fraction survives: 8 gives 250, 16 gives 500.
  if (g_pPainter) g_pPainter->DrawVolumeMeter(hdc, prc, PlayGetVolume() * 1000 / 32, 32 / 4);
}

CStatusPanel::CStatusPanel(const char* kszMode, const char* kszCd, const char* kszTrack, const char* kszElapsed,
                           const char* kszTracks, const char* kszOper)
    : CControl(2), m_tTime(0), m_nNumber(0), m_kszMode(nullptr), m_pLower(nullptr), m_pUpper(nullptr), m_apButton{} {
  std::strcpy(m_achCd, "???");
  std::strcpy(m_achTrack, "???");
  std::strcpy(m_achOper, "???");
  const char* a[6] = {kszMode, kszCd, kszTrack, kszElapsed, kszTracks, kszOper};
  for (int i = 0; i < 6; i++) m_akszCaption[i] = a[i] ? a[i] : "";
}

void CStatusPanel::SetControls(CControl* pLower, CControl* pUpper, CPushButton* pMode, CPushButton* pPlaylist,
                               CPushButton* pStop, CPushButton* pPlay, CPushButton* pPause, CPushButton* pPrevCd,
                               CPushButton* pNextCd, CPushButton* pPrevTrack, CPushButton* pNextTrack,
                               CPushButton* pBack, CPushButton* pForward) {
  CheckNotNull(pLower);
  CheckNotNull(pUpper);
  m_pLower = pLower;
  m_pUpper = pUpper;
  // The order here must match the keBtn indices, because the other methods pick buttons out of
  // m_apButton by those constants.
  CPushButton* a[kcButtons] = {pMode, pPlaylist, pStop, pPlay, pPause, pPrevCd, pNextCd, pPrevTrack, pNextTrack,
                               pBack, pForward};
  for (int i = 0; i < kcButtons; i++) {
    CheckNotNull(a[i]);
    m_apButton[i] = a[i];
  }
}

void CStatusPanel::Paint(HDC hdc, const RECT* prc) {
  if (g_pPainter == nullptr) return;
  // Each row: four cells of a kind character, the text and a zero byte.
  char aach[3][256];
  // The third cell of the top row captions the read-out: elapsed time while m_tTime is set, the
  // track count otherwise.
  const char* akszCells[3][4] = {
      {m_akszCaption[0], m_kszMode ? m_kszMode : "", m_tTime ? m_akszCaption[3] : m_akszCaption[4], m_akszCaption[5]},
      {m_akszCaption[1], m_achCd, "", m_achOper},
      {m_akszCaption[2], m_achTrack, "", ""}};
  const char kachKind[3][4] = {{'B', 'C', 'B', 'B'}, {'B', 'C', 'B', 'C'}, {'B', 'C', 'B', 'B'}};
  const char* apsz[3];
  for (int r = 0; r < 3; r++) {
    size_t n = 0;
    // An empty cell still adds its kind character and zero byte, so the column positions hold. The
    // second row becomes B, caption, 0, C, disc title, 0, B, 0, C, operation, 0.
    for (int c = 0; c < 4; c++) {
      aach[r][n++] = kachKind[r][c];
      for (const char* p = akszCells[r][c]; *p && n < 250; p++) aach[r][n++] = *p;
      aach[r][n++] = 0;
    }
    apsz[r] = aach[r];
  }
  g_pPainter->DrawStatusPanel(hdc, prc, apsz, m_tTime, m_nNumber);
}

// Only marks the cell's rectangle for repainting, so the new value must be in the panel before the
// paint comes. Row and column -1 select the rectangle of the number read-out. Without a window the
// call does nothing.
void CStatusPanel::RepaintCell(CStatusPanel* pPanel, i16 iRow, i16 iColumn) {
  if (pPanel == nullptr || pPanel->m_hwnd == nullptr || g_pPainter == nullptr) return;
  RECT rc;
  GetControlRect(pPanel->m_hwnd, &rc, 0);
  RECT rcCell = g_pPainter->StatusCellRect(&rc, iRow, iColumn);
  InvalidateControl(pPanel->m_hwnd, &rcCell, 1, 1);
}

// Playing locks the mode, playlist and CD buttons but leaves the rest usable; no disc disables the
// whole set. Stopped and paused share the last branch, where the CD buttons depend on the play
// mode.
void CStatusPanel::EnableButtons(i32 eStatus) {
  u16 tModes, tCds, tOthers;
  if (eStatus == keStatusPlaying) {
    tModes = 0, tCds = 0, tOthers = 1;
  } else if (eStatus == keStatusNoDisc) {
    tModes = 0, tCds = 0, tOthers = 0;
  } else {
    u32 uSub = 0;
    i32 eMode = GetNew(&uSub);
    tModes = 1;
    // Sub-mode 2, "Shuffle All CDs" in Update's table, leaves the CD buttons off, as playlist mode
    // does.
    tCds = (eMode == keModePlain && (uSub == 0 || uSub == 1 || uSub == 3)) ? 1 : 0;
    tOthers = 1;
  }
  for (int i = 0; i < kcButtons; i++) {
    if (m_apButton[i] == nullptr) continue;
    u16 t = (i == keBtnMode || i == keBtnPlaylist) ? tModes : (i == keBtnPrevCd || i == keBtnNextCd) ? tCds : tOthers;
    m_apButton[i]->Enable(t);
  }
}

void CStatusPanel::LatchOperation(i32 eStatus) {
  CPushButton* p = eStatus == keStatusStopped   ? m_apButton[keBtnStop]
                   : eStatus == keStatusPlaying ? m_apButton[keBtnPlay]
                   : eStatus == keStatusPaused  ? m_apButton[keBtnPause]
                                                : nullptr;
  // With no disc there is no matching button, and the one latched earlier stays as it is.
  if (p != nullptr) p->MakeCurrent();
}

// Paused matches neither branch, so pausing keeps the size set by the status before it.
void CStatusPanel::ResizeForStatus(i32 eStatus) {
  if (eStatus == keStatusStopped) {
    SetWindowSize(m_pLower, m_pUpper, 0);
  } else if (eStatus == keStatusPlaying || eStatus == keStatusNoDisc) {
    SetWindowSize(m_pLower, m_pUpper, 2);
  }
}

// The operation text is the caption of the matching button; no disc falls through to Stop. *ptTime
// tells Update which form the read-out takes: 1 for elapsed time, 0 for the track count.
const char* CStatusPanel::OperationText(i32 eStatus, u16* ptTime) {
  CPushButton* p;
  if (eStatus == keStatusPlaying) {
    p = m_apButton[keBtnPlay];
    *ptTime = 1;
  } else if (eStatus == keStatusPaused) {
    p = m_apButton[keBtnPause];
    *ptTime = 1;
  } else {
    p = m_apButton[keBtnStop];
    *ptTime = 0;
  }
  return (p && p->GetCaption()) ? p->GetCaption() : "";
}

const char* CStatusPanel::OnOperation(i32 eStatus, u16* ptTime) {
  EnableButtons(eStatus);
  LatchOperation(eStatus);
  ResizeForStatus(eStatus);
  return OperationText(eStatus, ptTime);
}

// Polls the player once, compares the result with what the panel holds and repaints only the parts
// that differ. It also brings the buttons and window size into line with the status, which it
// returns.
i32 CStatusPanel::Update() {
  u32 uSub = 0;
  i32 eMode = GetNew(&uSub);
  const char* kszMode = "Playlist";
  if (eMode == keModePlain) {
    static const char* const s_akszSub[4] = {"Play All CDs", "Play One CD", "Shuffle All CDs", "Shuffle One CD"};
    // An unexpected sub-mode of 4 or more falls back to the first text instead of reading past the
    // table.
    kszMode = uSub < 4 ? s_akszSub[uSub] : s_akszSub[0];
  }
  if (m_kszMode == nullptr || std::strcmp(m_kszMode, kszMode) != 0) {
    m_kszMode = kszMode;
    RepaintCell(this, 0, 1);
  }
  u16 u16Number = 0;
  char achCd[64] = "", achTrack[64] = "";
  i32 eStatus = keStatusStopped;
  PlayPoll(&u16Number, achCd, sizeof(achCd), achTrack, sizeof(achTrack), &eStatus);
  achCd[63] = achTrack[63] = 0;
  // When a disc returns in playlist mode, the playlist command is issued once: polls of no disc,
  // no disc, stopped, stopped fire it on the third. The latch is cleared before Command runs, and
  // outside playlist mode it keeps its value.
  if (eMode == keModePlaylist) {
    if (eStatus == keStatusNoDisc) {
      g_tNoDiscLatch = 1;
    } else if (g_tNoDiscLatch) {
      g_tNoDiscLatch = 0;
      if (m_apButton[keBtnPlaylist]) m_apButton[keBtnPlaylist]->Command();
    }
  }
  u16 tTime = 0;
  const char* kszOper = OnOperation(eStatus, &tTime);
  // The number and its form are stored before anything is repainted, so
  // that every paint from here on draws what the panel now holds.
  i16 nNumber = (i16)u16Number;
  // Both comparisons need the old members, so they come before the assignments below.
  bool tTimeChanged = tTime != m_tTime, tNumberChanged = nNumber != m_nNumber;
  m_tTime = tTime;
  m_nNumber = nNumber;
  if (std::strcmp(achCd, m_achCd) != 0) {
    CopyTitle(m_achCd, achCd);
    RepaintCell(this, 1, 1);
  }
  if (std::strcmp(achTrack, m_achTrack) != 0) {
    CopyTitle(m_achTrack, achTrack);
    RepaintCell(this, 2, 1);
  }
  if (std::strcmp(kszOper, m_achOper) != 0) {
    CopyTitle(m_achOper, kszOper);
    RepaintCell(this, 1, 3);
  }
  // A change of form takes precedence, since its full redraw also covers a changed number.
  if (tTimeChanged) {
    // A new form: the read-out is drawn whole, and the digit cache holds
    // what that draws.
    SetNumberCache(m_tTime ? m_nNumber : m_nNumber % 100, m_tTime ? 6 : 10);
    // The caption beside the read-out switches between elapsed time and tracks along with the
    // form.
    RepaintCell(this, 0, 2);
    RepaintCell(this, -1, -1);
  } else if (tNumberChanged) {
    // With the form unchanged, the number is drawn straight to the window instead of by
    // invalidating it. The track form keeps the last two digits, so 112 shows as 12.
    if (m_hwnd != nullptr && g_pPainter != nullptr) {
      RECT rc;
      GetControlRect(m_hwnd, &rc, 0);
      RECT rr = g_pPainter->StatusCellRect(&rc, -1, -1);
      g_pPainter->DrawNumber(nullptr, &rr, m_hwnd, m_tTime ? m_nNumber : m_nNumber % 100, nullptr, nullptr,
                             m_tTime ? 4 : 2, m_tTime ? 6 : 10);
    }
  }
  return eStatus;
}

void CStatusPanel::OnNotify(u16 u16Type, LPARAM lParam) {
  if (u16Type == PLAYCMD_RESCAN_PROMPT) {
    // A nonzero lParam selects the eject wording, zero the missing CD wording.
    const char* ksz = lParam != 0
                          ? "The CD database may not be up to date\nbecause of the eject. Would you like \nto scan the "
                            "CDs to make sure your    \nsystem is up to date?                  "
                          : "An expected CD was missing from the cartridge.\nWould you like to scan the CDs to make "
                            "sure\nyour system is up to date? ";
    if (QuestionBox(m_hwnd, ksz)) {
      InvalidateControl(m_hwnd, nullptr, 1, 1);
      // The second argument carries the user's answer: 1 starts the scan, while the refusal below
      // passes 0.
      if (!PlayControl(0, 1)) WarningBox(m_hwnd, "The scan failed! Please check your setup.");
      u32 uSub = 0;
      // This runs even after a failed scan, so playlist mode gets its command again either way.
      if (GetNew(&uSub) == keModePlaylist && m_apButton[keBtnPlaylist]) m_apButton[keBtnPlaylist]->Command();
    } else {
      WarningBox(m_hwnd, "Certain functions may not work\ncorrectly if the system is not\nup to date.");
      PlayControl(0, 0);
    }
    // Returning here keeps the prompt from being passed on to PlayControl as a command, as the
    // other types are.
    return;
  }
  PlayControl(u16Type, 0);
}
