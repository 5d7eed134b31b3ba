#include "tollan/settings/lang_key.h"
#include "tollan/talk/talk_control.h"

#include "outside/netsdk/ZqNetSdkDll.h"
#include "tollan/base/debug_log.h"

namespace tollan {

int CTalkControl::Start(const TalkParams& p) {
  // A resume as much as a new talk wants a checked device.
  std::vector<int> checked = m_host.CheckedLoginHandles();
  if (checked.empty()) {
    m_host.ShowError("STRING_PLEASE_SELECT_DEVICES"_key);
    return -1;
  }
  m_nSource = p.file_source;
  const bool frames = p.format == ZQ_NETSDK_AUDIO_MP3;
  // A paused talk resumes whatever its source: a microphone talk has no source
  // object, and opening the talk again over the open one would fail or leave
  // the first without a stop.
  if (!m_bTalking) {
    m_members = std::move(checked);
    if (p.file_source) {
      if (p.file.empty()) {
        m_host.ShowError("STRING_PLEASE_SELECT_AUDIOFILES"_key);
        return -1;
      }
      if (frames) {
        m_pMp3 = std::make_shared<CMp3Player>(this, m_notify, p.file, &TalkFileDataCallBack);
        if (m_pMp3->Open() == 0) m_pMp3.reset();
      } else {
        m_pPcm = std::make_shared<CAudioDecodeMp3>(this, m_notify, p.file, p.rate, p.Channels(), 2560,
                                                   &TalkFileDataCallBack);
        if (m_pPcm->Decode() < 0) m_pPcm.reset();
      }
      if (!HasFileSource()) {
        m_host.ShowError("STRING_AUDIOFILE_OPENFAILED"_key);
        return -1;
      }
    }
    // MP3 frames from the microphone make no sense: the talk then carries PCM.
    m_nFormat = frames && !p.file_source ? ZQ_NETSDK_AUDIO_PCM : p.format;
    // A talk of MP3 frames is opened as PCM; the frames go out with their own format code.
    if (ZQ_NETSDK_IPC_StartTalk(p.transport, frames ? ZQ_NETSDK_AUDIO_PCM : p.format, p.rate, 16, p.Channels()) != 0) {
      DeleteSources();  // a failed start leaves nothing behind and shows no talk
      m_members.clear();
      m_host.ShowError("STRING_STARTTALK_FAILED"_key);
      return -1;
    }
    ZQ_NETSDK_IPC_StartAudioCapture(p.rate, 16, p.Channels(), &TalkCaptureCallBack, this);
    for (int handle : m_members) ZQ_NETSDK_IPC_StartVoiceCom(handle, 0, 1, 0, 0);
  }
  if (p.file_source) StartSource();
  m_bTalking = 1;
  m_host.SetTalkButtonText(TRUE);
  return 0;
}

void CTalkControl::Stop() {
  DeleteSources();
  if (!m_bTalking) return;
  for (int handle : m_members) {
    ZQ_NETSDK_IPC_RemoveTalk(handle);
    ZQ_NETSDK_IPC_StopVoiceCom(handle);
  }
  m_members.clear();
  ZQ_NETSDK_IPC_StopAudioCapture();
  ZQ_NETSDK_IPC_StopTalk();
  m_bTalking = 0;
  m_host.SetTalkButtonText(FALSE);
}

void CTalkControl::Pause() { StopSourcePacing(); }

void CTalkControl::SwitchSource(int file_source) {
  m_nSource = file_source;
  if (file_source) {
    StartSource();
  } else {
    StopSourcePacing();
  }
}

int CTalkControl::TalkStatusEvent(int login_handle, int event_type) {
  switch (event_type) {
    case ZQ_NETSDK_EVENT_TALK_STARTED:
      return ZQ_NETSDK_IPC_AddTalk(login_handle);
    case ZQ_NETSDK_EVENT_TALK_PARAM_ERROR:
    case ZQ_NETSDK_EVENT_TALK_NOT_SUPPORTED:
      return ZQ_NETSDK_IPC_StopVoiceCom(login_handle);
    default:
      return 0;
  }
}

void CTalkControl::StartSource() {
  if (m_pMp3) {
    m_pMp3->Start(0);
  } else if (m_pPcm) {
    m_pPcm->StartTimer(0);
  }
}

void CTalkControl::StopSourcePacing() {
  if (m_pMp3) m_pMp3->StopTimer();
  if (m_pPcm) m_pPcm->StopTimer();
}

void CTalkControl::DeleteSources() {
  // The timers stop first (a bounded wait for a tick); a tick that runs on past
  // it keeps its source until it returns.
  StopSourcePacing();
  m_pMp3.reset();
  m_pPcm.reset();
}

int CTalkControl::TalkCaptureCallBack(const char* data, int length, void* user) {
  auto* self = static_cast<CTalkControl*>(user);
  if (self->m_nSource == 0) ZQ_NETSDK_IPC_InputAudioData(ZQ_NETSDK_AUDIO_PCM, data, length);
  return 0;
}

void CTalkControl::TalkFileDataCallBack(void* user, const void* data, int length) {
  auto* self = static_cast<CTalkControl*>(user);
  if (self->m_nSource != 1) return;
  // Decoded files are PCM whatever the talk's format (the SDK encodes it); frames stay MP3.
  int format = self->m_nFormat == ZQ_NETSDK_AUDIO_MP3 ? ZQ_NETSDK_AUDIO_MP3 : ZQ_NETSDK_AUDIO_PCM;
  DebugLog("len %u, format %d\n", static_cast<unsigned>(length), format);
  ZQ_NETSDK_IPC_InputAudioData(format, static_cast<const char*>(data), length);
}

}  // namespace tollan
