// The player's status icons: what its flags show on the picture.
#include "korvane/debug_log.h"
#include "korvane/player.h"

namespace korvane {

int CPlayer::OnAlarmImageChange() {
  const bool record = m_flags[0].load(), talk = m_flags[1].load(), sound = m_soundOn.load();
  if (CMediaRenderCtrl* r = Render()) r->SetStatusIcons(record, talk, sound);
  DebugLog(
      "CPlayer::OnAlarmImageChange", "Player", __LINE__, nullptr, this,
      "CPlayerStatusDlg::OnAlarmImageChange Invalidate m_bRecordStatusOn = %d,m_bTalkStatusOn = %d,m_bSoundOn = %d",
      record, talk, sound);
  return 0;
}

}  // namespace korvane
