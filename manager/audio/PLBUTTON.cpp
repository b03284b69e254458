// The buttons of the player's lower panel, which edit and manage playlists.
#include <cstring>
#include <string>
#include <strings.h>

#include "CONTROLS.h"
#include "PLAYMODEL.h"
#include "PLAYUI.h"

namespace {
// Reads the flag from the model at the moment of the call, so a button has to change the model
// first and ask for the caption afterwards.
const char* ShowAllText() { return PlayGetShowAll() ? "All" : "Current"; }
}  // namespace

CShowButton::CShowButton(const char* kszCaption, CDiscTrackList* pTree, CLabel* pLabel, CPlaylistEntryList* pEntries)
    : CGuardedButton(kszCaption, 0, pEntries), m_pTree(pTree), m_pLabel(pLabel) {
  CheckNotNull(pTree);
  CheckNotNull(pLabel);
}

// A nonzero ConfirmDiscard ends the command before the model or a control has changed. After that
// the flag is flipped first, because the caption and the tree's Fill both read it back from the
// model.
void CShowButton::Command() {
  if (ConfirmDiscard()) return;
  PlaySetShowAll(PlayGetShowAll() ? 0 : 1);
  if (m_pLabel) m_pLabel->SetCaptionRedraw(ShowAllText());
  if (m_pTree) m_pTree->Refresh();
  if (m_pEntries) m_pEntries->Refresh();
}

COkButton::COkButton(const char* kszCaption, CDeviceList* pDevices, CLabel* pDeviceLabel, CDiscTrackList* pTree,
                     CLabel* pCartLabel, CPlaylistEntryList* pEntries)
    : CGuardedButton(kszCaption, 0, pEntries),
      m_pDevices(pDevices),
      m_pDeviceLabel(pDeviceLabel),
      m_pTree(pTree),
      m_pCartLabel(pCartLabel) {
  CheckNotNull(pDevices);
  CheckNotNull(pDeviceLabel);
  CheckNotNull(pTree);
  CheckNotNull(pCartLabel);
}

// Selects the device of the first selected row. With no row selected GetSelectedText gives null
// and nothing happens, not even the question about discarding.
void COkButton::Command() {
  if (m_pDevices == nullptr) return;
  i16 iRow = 0;
  const char* ksz = m_pDevices->GetSelectedText(&iRow);
  if (ksz == nullptr) return;
  // The text lies in the list's static row buffer, which the next RowText call overwrites, for
  // example when a row is painted. The copy keeps the name for the label below.
  std::string strName = ksz;
  if (ConfirmDiscard()) return;
  // The row index serves directly as the device number. This holds because CDeviceList::Fill puts
  // device r in row r.
  PlaySelectDevice((u16)iRow);
  if (m_pCartLabel) m_pCartLabel->SetCaptionRedraw(ShowAllText());
  if (m_pDeviceLabel) m_pDeviceLabel->SetCaptionRedraw(strName.c_str());
  if (m_pTree) m_pTree->Refresh();
  if (m_pEntries) m_pEntries->Refresh();
}

CAddButton::CAddButton(const char* kszCaption, CDiscTrackList* pTree, CPlaylistEntryList* pEntries)
    : CPushButton(kszCaption, 0), m_pTree(pTree), m_pEntries(pEntries) {
  CheckNotNull(pTree);
  CheckNotNull(pEntries);
}

// Moves through the tree's selected tracks from top to bottom. NextSelectedTrack deselects each
// track it hands out and advances iPos, so the loop ends and a second press does not add the same
// tracks again.
void CAddButton::Command() {
  if (m_pTree == nullptr || m_pEntries == nullptr) return;
  i16 iPos = 0, c = 0, d = 0, t = 0;
  while (m_pTree->NextSelectedTrack(&iPos, &c, &d, &t)) m_pEntries->InsertAtSelection(c, d, t);
  // The loop changes flags and rows without painting, so both lists are brought up to date once at
  // the end instead of once per track.
  m_pTree->UpdateScroll();
  m_pEntries->UpdateScroll();
}

CDeleteEntryButton::CDeleteEntryButton(const char* kszCaption, CPlaylistEntryList* pEntries)
    : CPushButton(kszCaption, 0), m_pEntries(pEntries) {
  CheckNotNull(pEntries);
}

// DeleteSelected changes the rows and the model's queue but leaves the window alone; UpdateScroll
// then fits the scroll range to the smaller count and repaints.
void CDeleteEntryButton::Command() {
  if (m_pEntries == nullptr) return;
  m_pEntries->DeleteSelected();
  m_pEntries->UpdateScroll();
}

CPlaylistFileButton::CPlaylistFileButton(const char* kszCaption, CSavedPlaylistList* pSaved, CEditField* pName,
                                         CPlaylistEntryList* pEntries, CLabel* pLabel)
    : CGuardedButton(kszCaption, 0, pEntries), m_pSaved(pSaved), m_pName(pName), m_pLabel(pLabel) {
  CheckNotNull(pSaved);
  CheckNotNull(pName);
  CheckNotNull(pLabel);
}

// Selecting null leaves no playlist current. The entries are refreshed last, since their Fill
// takes the rows from the model's queue.
void CNewButton::Command() {
  if (ConfirmDiscard()) return;
  PlaySelectPlaylist(nullptr);
  if (m_pName) m_pName->SetText("");
  if (m_pLabel) m_pLabel->SetCaptionRedraw("Untitled");
  if (m_pEntries) m_pEntries->Refresh();
}

void COpenButton::Command() {
  if (m_pSaved == nullptr) return;
  const char* ksz = m_pSaved->GetSelectedText(nullptr);
  if (ksz == nullptr) return;
  // Copied before the question, because the pointer refers to a static buffer that painting the
  // list reuses.
  std::string strName = ksz;
  if (ConfirmDiscard()) return;
  PlaySelectPlaylist(strName.c_str());
  if (m_pName) m_pName->SetText(strName.c_str());
  if (m_pLabel) m_pLabel->SetCaptionRedraw(strName.c_str());
  if (m_pEntries) m_pEntries->Refresh();
}

// Saves the rows now in the entry list under the name in the edit field. Each early return comes
// before SaveEntries, so the list keeps its modified mark until a save has succeeded.
void CSaveButton::Command() {
  if (m_pName == nullptr || m_pSaved == nullptr || m_pEntries == nullptr) return;
  i16 tChanged = 0;
  const char* ksz = m_pName->GetText(&tChanged);
  if (ksz == nullptr) {
    WarningBox(m_hwnd, "If you want to save a playlist,\nyou must supply a playlist name!");
    return;
  }
  std::string strName = ksz;
  // With the same name and unmodified entries there is nothing to write, and the user is not asked
  // about overwriting.
  if (!tChanged && !m_pEntries->IsModified()) return;
  // Names are stored in 33 characters; a longer one would name no playlist.
  if (strName.size() > 33) {
    WarningBox(m_hwnd, "A playlist name can have at most 33 characters!");
    return;
  }
  // A name equal to a listed one without regard to case names that
  // playlist, as the model's lookup finds it.
  if (m_pSaved->Contains(strName.c_str())) {
    if (!QuestionBox(m_hwnd, "'%s' already exists.\nOverwrite it?", strName.c_str())) return;
  } else {
    PlayAddPlaylist(strName.c_str());
  }
  // The entry list must not be refreshed between this call and SaveEntries: Refresh would replace
  // the rows to be saved with those of the model's queue and clear the modified mark.
  PlaySelectPlaylist(strName.c_str());
  // The playlist saved into is the one the model made current, by its
  // stored name; when that is not the name given, nothing is saved.
  std::string strCurrent = PlayGetCurrentPlaylist();
  if (strcasecmp(strCurrent.c_str(), strName.c_str()) != 0) {
    WarningBox(m_hwnd, "The playlist '%s' could not be saved.", strName.c_str());
    return;
  }
  m_pName->ClearChanged();
  if (m_pLabel) m_pLabel->SetCaptionRedraw(strCurrent.c_str());
  // Done after the selection, because Fill marks the row whose name equals the current playlist
  // and a newly added name has to appear in the list.
  m_pSaved->Refresh();
  if (!m_pEntries->SaveEntries()) WarningBox(m_hwnd, "The playlist '%s' could not be saved.", strCurrent.c_str());
}

void CDeletePlaylistButton::Command() {
  if (m_pSaved == nullptr) return;
  const char* ksz = m_pSaved->GetSelectedText(nullptr);
  if (ksz == nullptr) return;
  std::string strName = ksz;
  if (!QuestionBox(m_hwnd, "Do you want delete '%s'?", strName.c_str())) return;
  PlayDeletePlaylist(strName.c_str());
  // The editor is emptied just when the deleted playlist is the one named by the label. For
  // another playlist the entries and the name stay as they are, and only the saved list is filled
  // again.
  if (m_pLabel && m_pLabel->GetCaption() && strName == m_pLabel->GetCaption()) {
    PlaySelectPlaylist(nullptr);
    if (m_pName) m_pName->SetText("");
    m_pLabel->SetCaptionRedraw("Untitled");
    if (m_pEntries) m_pEntries->Refresh();
  }
  m_pSaved->Refresh();
}
