// The root of the player's controls, captions, focus and button groups,
// labels, edit fields and the push buttons of the main panel.
#include <cstring>

#include "CONTROLS.h"
#include "PLAYMODEL.h"
#include "PLAYUI.h"

// Tracks which control has the focus and which button of each group is current, and turns clicks
// and keys on push buttons into actions. A press runs MakeCurrent, which moves a group pointer
// through SwitchCurrentControl, and then the virtual Command, so a subclass supplies its group and
// its action. Painting reads the same pointers back through IsCurrent and IsFocusControl, hence a
// pointer has to change before its control is invalidated.
CControl* g_pFocusControl = nullptr;
CControl* g_pCurrentPushButton = nullptr;
CControl* g_pCurrentTransportButton = nullptr;
CControl* g_pCurrentModeButton = nullptr;
CControl* g_pCurrentVolumeButton = nullptr;

namespace {

// A null text becomes the empty string, so a caption pointer is never null. The caller owns the
// result and frees it with delete[].
char* HeapCopy(const char* ksz) {
  if (ksz == nullptr) ksz = "";
  size_t n = std::strlen(ksz);
  char* p = new char[n + 1];
  std::memcpy(p, ksz, n + 1);
  return p;
}

i16 SystemTextHeight() {
  return g_pPainter ? GetFontHeight(g_pPainter->GetSystemFont(), 0, nullptr) : GetFontHeight(nullptr, 0, nullptr);
}

}  // namespace

// ---- CControl ----

namespace {
i32 g_cLiveControls = 0;
}  // namespace

i32 CountLiveControls() { return g_cLiveControls; }

CControl::CControl(u16 cBevel) : m_hwnd(nullptr), m_pParent(nullptr), m_anRect{0, 0, 0, 0}, m_cBevel(cBevel) {
  g_cLiveControls++;
}
CControl::~CControl() {
  g_cLiveControls--;
  // A freed control no longer holds the focus or a group's pressed look.
  CControl** app[] = {&g_pFocusControl, &g_pCurrentPushButton, &g_pCurrentTransportButton, &g_pCurrentModeButton,
                      &g_pCurrentVolumeButton};
  // Cleared directly, since SwitchCurrentControl would repaint nothing: in the root's destructor
  // IsTabStop already resolves to the root's version, which answers 0.
  for (CControl** pp : app) {
    if (*pp == this) *pp = nullptr;
  }
}
i16 CControl::IsList() { return 0; }
i16 CControl::IsEdit() { return 0; }
i16 CControl::AutoRepeat() { return 0; }
i16 CControl::IsTabStop() { return 0; }
void CControl::Paint(HDC hdc, const RECT* prc) {
  if (g_pPainter) g_pPainter->DrawPanel(hdc, prc, m_cBevel);
}
void CControl::OnVScroll(HWND, i16, i16) {}
void CControl::OnLButtonDown(u16, const POINT*) {}
void CControl::OnLButtonUp(u16, const POINT*) {}
void CControl::OnLButtonDblClk(u16, const POINT*) {}
i16 CControl::OnKey(u32) { return 0; }
i16 CControl::FitHeight(i16 nHeight) { return nHeight; }

// The warning stops nothing: constructors call this and still keep the null pointer, so the
// methods that use it later test it again.
void CControl::CheckNotNull(const void* pv) {
  if (pv == nullptr) WarningBox(g_hwndMain, "NULL");
}

i16 CControl::IsFocusControl() { return g_pFocusControl == this ? 1 : 0; }

// ---- CCaptionControl ----

CCaptionControl::CCaptionControl(const char* kszCaption, u16 cBevel)
    : CControl(cBevel), m_pszCaption(HeapCopy(kszCaption)) {}

CCaptionControl::~CCaptionControl() { delete[] m_pszCaption; }

// The copy is made before the old caption is freed, so the text passed in may be this control's
// own caption.
void CCaptionControl::SetCaption(const char* kszText) {
  char* p = HeapCopy(kszText);
  delete[] m_pszCaption;
  m_pszCaption = p;
}

void CCaptionControl::SetCaptionRedraw(const char* kszText) {
  SetCaption(kszText);
  InvalidateControl(m_hwnd, nullptr, 1, 1);
}

// "Pa&use" gives "Pause" and 'u'. Without an '&' *pchAccel is left as it was, so the caller must
// preset it; an '&' at the very end gives 0. Text past 63 characters is cut.
const char* StripAccelerator(const char* kszCaption, char* pchAccel) {
  static char s_ach[64];
  std::strncpy(s_ach, kszCaption ? kszCaption : "", sizeof(s_ach) - 1);
  s_ach[sizeof(s_ach) - 1] = 0;
  char* p = std::strchr(s_ach, '&');
  if (p != nullptr) {
    std::memmove(p, p + 1, std::strlen(p + 1) + 1);
    if (pchAccel != nullptr) *pchAccel = *p;
  }
  return s_ach;
}

// ---- Focus and groups ----

void SwitchCurrentControl(CControl** ppCurrent, CControl* pNew) {
  if (*ppCurrent == pNew) return;
  CControl* pOld = *ppCurrent;
  *ppCurrent = pNew;
  // The pointer has already moved, so a paint that comes at once shows both controls in their new
  // state.
  CControl* ap[2] = {pOld, pNew};
  for (CControl* p : ap) {
    if (p != nullptr && p->IsTabStop() && p->GetWindow() != nullptr) InvalidateControl(p->GetWindow(), nullptr, 1, 1);
  }
}

// Two kinds of focus are kept apart: g_pFocusControl can name any control, while the system's
// keyboard focus goes to an edit window or else to the main window. A null control leaves it with
// the main window.
i16 SetFocusControl(CControl* pControl) {
  SwitchCurrentControl(&g_pFocusControl, pControl);
  if (pControl != nullptr && pControl->IsEdit() && pControl->GetWindow() != nullptr) {
    FocusControl(pControl->GetWindow());
  } else if (g_hwndMain != nullptr) {
    FocusControl(g_hwndMain);
  }
  return 1;
}

CControl* GetFocusControl() { return g_pFocusControl; }

// ---- CLabel ----

CLabel::CLabel(const char* kszCaption, u16 tHighlight)
    : CCaptionControl(kszCaption), m_tHighlight(tHighlight), m_nTextHeight(SystemTextHeight()) {}

void CLabel::Paint(HDC hdc, const RECT* prc) {
  if (g_pPainter) g_pPainter->DrawLabel(hdc, prc, m_pszCaption, m_tHighlight);
}

i16 CLabel::FitHeight(i16 nHeight) { return nHeight > m_nTextHeight ? nHeight : m_nTextHeight; }

// ---- CEditField ----

CEditField::CEditField() : CCaptionControl(""), m_hfont(nullptr), m_nHeight(0), m_tChanged(0) {
  m_hfont = g_pPainter ? g_pPainter->GetTextFont() : nullptr;
  m_nHeight = (i16)(GetFontHeight(m_hfont, 0, nullptr) * 3 / 2);
}

i16 CEditField::FitHeight(i16) { return m_nHeight; }

// GetText compares the window with the caption, so storing the text there and clearing the flag
// makes it count as unchanged.
void CEditField::SetText(const char* kszText) {
  SetCaption(kszText);
  if (m_hwnd != nullptr) SetControlText(m_hwnd, m_hfont, m_pszCaption);
  m_tChanged = 0;
}

// Null is returned both without a window and for an empty field; *ptChanged and the caption then
// stay as they were. Otherwise the result is the control's own caption, valid until the next
// SetCaption.
const char* CEditField::GetText(i16* ptChanged) {
  int cch = m_hwnd ? GetControlTextLength(m_hwnd) : 0;
  if (cch <= 0) return nullptr;
  char* p = new char[cch + 1];
  int n = GetControlText(m_hwnd, p, cch + 1);
  // Keeps the terminator inside the buffer: with cch 5, a count of -1 writes it at 0 and 7 at 5.
  p[n < 0 ? 0 : (n > cch ? cch : n)] = 0;
  // The flag is sticky. The caption takes the new text below, so a second call would compare equal
  // and otherwise report no change.
  m_tChanged = (m_tChanged || std::strcmp(p, m_pszCaption) != 0) ? 1 : 0;
  if (ptChanged != nullptr) *ptChanged = (i16)m_tChanged;
  SetCaption(p);
  delete[] p;
  return m_pszCaption;
}

i16 CEditField::Show() {
  if (m_hwnd != nullptr) ShowControl(m_hwnd, SW_SHOWNORMAL);
  SetFocusControl(this);
  return 0;
}

i16 CEditField::Hide() {
  if (m_hwnd != nullptr) {
    RECT rc;
    GetControlRect(m_hwnd, &rc, 1);
    ShowControl(m_hwnd, SW_HIDE);
    HWND hwndParent = m_pParent ? m_pParent->GetWindow() : g_hwndMain;
    if (hwndParent != nullptr) {
      // Screen corners become client coordinates of the parent: with its client origin at (100,
      // 200), the corner (110, 220) becomes (10, 20).
      POINT a[2] = {{rc.left, rc.top}, {rc.right, rc.bottom}};
      ScreenToClient(hwndParent, &a[0]);
      ScreenToClient(hwndParent, &a[1]);
      RECT rp = {a[0].x, a[0].y, a[1].x, a[1].y};
      InvalidateControl(hwndParent, &rp, 1, 1);
    }
  }
  // Hands the system focus to the main window, so keys stop going to the hidden field.
  SetFocusControl(nullptr);
  return 1;
}

// ---- CRenameEdit ----

CRenameEdit::CRenameEdit(CDiscTrackList* pTree) : m_pTree(pTree) { CheckNotNull(pTree); }

// Enter and Escape return 1 even without a tree, which keeps them from the system edit window;
// other keys return 0 and edit the text.
i16 CRenameEdit::OnKey(u32 uKey) {
  if (IsEnterKey(uKey)) {
    if (m_pTree) m_pTree->EndEdit(1);
    return 1;
  }
  if (IsEscapeKey(uKey)) {
    if (m_pTree) m_pTree->EndEdit(0);
    return 1;
  }
  return 0;
}

// ---- CPushButton ----

CPushButton::CPushButton(const char* kszCaption, i32 eStyle)
    : CCaptionControl(""), m_tEnabled(1), m_nHeight((i16)(SystemTextHeight() + 8)), m_chAccel(0), m_eStyle(eStyle) {
  char ch = 0;
  // SetCaption copies the text out of StripAccelerator's static buffer before another button
  // overwrites it. Without an '&', ch stays 0, which OnKey takes as no accelerator.
  SetCaption(StripAccelerator(kszCaption, &ch));
  m_chAccel = ch;
}

void CPushButton::Paint(HDC hdc, const RECT* prc) {
  if (g_pPainter == nullptr) return;
  i16 eIcon = IconKind();
  u16 tNotCurrent = IsCurrent() ? 0 : 1;
  if (eIcon == 0) {
    g_pPainter->DrawTextButton(hdc, prc, tNotCurrent, m_pszCaption, m_tEnabled, m_eStyle == 1, m_eStyle == 2,
                               (u16)IsFocusControl(), m_chAccel);
  } else {
    g_pPainter->DrawIconButton(hdc, prc, tNotCurrent, eIcon, m_tEnabled, (u16)IsFocusControl());
  }
}

void CPushButton::OnLButtonDown(u16, const POINT*) {
  if (!m_tEnabled) return;
  // The button becomes current first, so its pressed look is in place while Command runs, which
  // may show a question box.
  MakeCurrent();
  Command();
}

i16 CPushButton::OnKey(u32 uKey) {
  if (!m_tEnabled) return 0;
  // The accelerator matches the letter in either case: both sides are
  // compared in upper case ("Pa&use" keeps 'u', the key code is 'U').
  // Only the key codes of letters and digits are characters: those of the
  // function and keypad keys (0x60-0x87) read as lower-case letters and
  // others as punctuation, and must press nothing.
  char chAccel = m_chAccel;
  if (chAccel >= 'a' && chAccel <= 'z') chAccel = (char)(chAccel - 'a' + 'A');
  bool tCharKey = (uKey >= 'A' && uKey <= 'Z') || (uKey >= '0' && uKey <= '9');
  if (IsEnterKey(uKey) || (m_chAccel != 0 && tCharKey && IsAcceleratorKey(chAccel, uKey))) {
    MakeCurrent();
    Command();
    return 1;
  }
  return 0;
}

i16 CPushButton::FitHeight(i16 nHeight) { return nHeight > m_nHeight ? nHeight : m_nHeight; }

void CPushButton::MakeCurrent() { SwitchCurrentControl(&g_pCurrentPushButton, this); }
i16 CPushButton::IsCurrent() { return g_pCurrentPushButton == this ? 1 : 0; }

void CPushButton::Enable(u16 tEnabled) {
  tEnabled = tEnabled ? 1 : 0;
  if (tEnabled == m_tEnabled) return;
  m_tEnabled = tEnabled;
  InvalidateControl(m_hwnd, nullptr, 1, 1);
}

// ---- CHelpButton ----

CHelpButton::CHelpButton(const char* kszCaption, const char* kszHelpFile, i32 nContext)
    : CPushButton(kszCaption, 0), m_kszHelpFile(kszHelpFile), m_nContext(nContext) {}

void CHelpButton::Command() { ShowHelpContext(g_hwndMain, m_kszHelpFile, m_nContext); }

// ---- CVolumeButton ----

CVolumeButton::CVolumeButton(const char* kszCaption, u16 tUp, CVolumeMeter* pMeter)
    : CPushButton(kszCaption, 0), m_pMeter(pMeter), m_tUp(tUp) {
  CheckNotNull(pMeter);
}

// A release ends the pressed look in this group, while the other groups keep their button until
// another is pressed. The one released is the button in the pointer, which need not be this one.
void CVolumeButton::OnLButtonUp(u16, const POINT*) {
  if (g_pCurrentVolumeButton != nullptr) {
    CControl* p = g_pCurrentVolumeButton;
    g_pCurrentVolumeButton = nullptr;
    InvalidateControl(p->GetWindow(), nullptr, 1, 1);
  }
}

void CVolumeButton::Command() {
  i32 v = PlayGetVolume();
  if (m_tUp) {
    v = v >= 31 ? 31 : v + 1;
  } else {
    v = v > 0 ? v - 1 : 0;
  }
  PlaySetVolume((short)v);
  if (m_pMeter == nullptr) return;
  // The band between the old and the new level is repainted: 10 to 11 gives 343 to 312 per mille,
  // and so does 11 to 10. At a limit the level stays but the last band is still repainted, such as
  // 968 to 937 at 31.
  if (m_tUp) {
    RepaintVolumeBand(m_pMeter, v * 1000 / 32, (v - 1) * 1000 / 32);
  } else {
    RepaintVolumeBand(m_pMeter, (v + 1) * 1000 / 32, v * 1000 / 32);
  }
}

void CVolumeButton::MakeCurrent() { SwitchCurrentControl(&g_pCurrentVolumeButton, this); }
i16 CVolumeButton::IsCurrent() { return g_pCurrentVolumeButton == this ? 1 : 0; }

void RepaintVolumeBand(CVolumeMeter* pMeter, i32 nUpperPerMille, i32 nLowerPerMille) {
  HWND hwnd = pMeter->GetWindow();
  if (hwnd == nullptr || g_pPainter == nullptr) return;
  RECT rc;
  GetControlRect(hwnd, &rc, 0);
  RECT rb = g_pPainter->MeterBarRect(&rc, nUpperPerMille, nLowerPerMille);
  InvalidateControl(hwnd, &rb, 1, 1);
}

// ---- CGuardedButton ----

CGuardedButton::CGuardedButton(const char* kszCaption, i32 eStyle, CPlaylistEntryList* pEntries)
    : CPushButton(kszCaption, eStyle), m_pEntries(pEntries) {
  CheckNotNull(pEntries);
}

i16 CGuardedButton::ConfirmDiscard() {
  if (m_pEntries == nullptr || !m_pEntries->IsModified()) return 0;
  if (QuestionBox(m_hwnd, "The current play list has not been saved.\nDo you want to discard the changes?")) {
    m_pEntries->Refresh();
    return 0;
  }
  return 1;
}

// ---- CTransportButton ----

CTransportButton::CTransportButton(const char* kszCaption, CStatusPanel* pStatus, CPlaylistEntryList* pEntries,
                                   i32 eOper)
    : CGuardedButton(kszCaption, 0, pEntries), m_eOper(eOper), m_pStatus(pStatus) {
  CheckNotNull(pStatus);
}

void CTransportButton::Command() {
  u16 tTime = 0;
  if (m_pStatus != nullptr) m_pStatus->OnOperation(m_eOper, &tTime);
  PlayCommand(m_eOper);
}

i16 CTransportButton::IconKind() {
  switch (m_eOper) {
    case keOperStop: return keShapeRect;
    case keOperPlay: return keShapeTriangleRight;
    case keOperPause: return keShapeNone;
    default: return 0;
  }
}

// Transport has its own pointer, so pressing Play leaves the current mode button as it is.
void CTransportButton::MakeCurrent() { SwitchCurrentControl(&g_pCurrentTransportButton, this); }
i16 CTransportButton::IsCurrent() { return g_pCurrentTransportButton == this ? 1 : 0; }

// ---- CModeButton ----

CModeButton::CModeButton(const char* kszCaption, i32 eMode, CDiscTrackList* pTree, CPlaylistEntryList* pEntries,
                         CSavedPlaylistList* pSaved, CLabel* pLabel)
    : CGuardedButton(kszCaption, 0, pEntries), m_eMode(eMode), m_pTree(pTree), m_pSaved(pSaved), m_pLabel(pLabel) {
  CheckNotNull(pTree);
  CheckNotNull(pSaved);
  CheckNotNull(pLabel);
}

void CModeButton::Command() {
  // The guard comes before any change, so a refusal leaves the mode and the lists as they were.
  if (ConfirmDiscard()) return;
  u32 uSub = 0;
  i32 eCurrent = GetNew(&uSub);
  if (eCurrent == m_eMode) {
    // Pressing the button of the active mode steps the sub-mode 0, 1, 2, 3 and back to 0.
    u32 uNext = uSub == 0 ? 1 : uSub == 1 ? 2 : uSub == 2 ? 3 : 0;
    SetNew(m_eMode, uNext);
  } else {
    // Changing over keeps the sub-mode number: 2 stays 2, though SetNew reads it differently in
    // each mode.
    SetNew(m_eMode, uSub);
  }
  if (m_eMode == keModePlaylist) {
    if (m_pSaved) m_pSaved->Refresh();
    if (m_pTree) m_pTree->Refresh();
    if (m_pEntries) m_pEntries->Refresh();
    if (m_pLabel) {
      const char* ksz = m_pSaved ? m_pSaved->GetSelectedText(nullptr) : nullptr;
      m_pLabel->SetCaptionRedraw(ksz ? ksz : "Untitled");
    }
  }
}

void CModeButton::MakeCurrent() { SwitchCurrentControl(&g_pCurrentModeButton, this); }
i16 CModeButton::IsCurrent() { return g_pCurrentModeButton == this ? 1 : 0; }

// Odd sub-modes select keSubModeOne and even ones keSubModeAll. In plain mode 2 and 3 also turn on
// shuffle; playlist mode has none, so 2 acts as 0 and 3 as 1. Unknown values warn and leave the
// model unchanged.
void SetNew(i32 eMode, u32 eSubModeNew) {
  if (eMode == keModePlaylist) {
    switch (eSubModeNew) {
      case 0: case 2: PlaySetMode(keModeProgram, keSubModeAll); return;
      case 1: case 3: PlaySetMode(keModeProgram, keSubModeOne); return;
      default: WarningBox(g_hwndMain, "SetNew: keModePlaylist/eSubModeNew"); return;
    }
  }
  if (eMode == keModePlain) {
    switch (eSubModeNew) {
      case 0: PlaySetMode(keModeNormal, keSubModeAll); return;
      case 1: PlaySetMode(keModeNormal, keSubModeOne); return;
      case 2: PlaySetMode(keModeShuffle, keSubModeAll); return;
      case 3: PlaySetMode(keModeShuffle, keSubModeOne); return;
      default: WarningBox(g_hwndMain, "SetNew: keModePlain/eSubModeNew"); return;
    }
  }
  WarningBox(g_hwndMain, "SetNew: eMode");
}
