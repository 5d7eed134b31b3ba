// A talk from an MP3 file to four simulated devices (loopback, in-process
// simulator): each receives the decoded PCM whole; a second login to a busy
// device is refused and the others go on; stop ends every voice channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "live_fixture.h"
#include "netsdk/recorder.h"
#include "outside/netsdk/ZqNetSdkDll.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "talk_fixture.h"
#include "tollan/save_param.h"
#include "tollan/talk/audio_play_dlg.h"
#include "tollan/talk/talk_control.h"

namespace tollan::testing {
namespace {

uint64_t Fnv1a(const uint8_t* data, size_t length) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < length; ++i) h = (h ^ data[i]) * 0x100000001B3ull;
  return h;
}

class TalkToDevices : public ::testing::Test, public TalkHost {
 protected:
  void SetUp() override {
    sim = devsim_test::StartSim(devsim_test::LoopbackOptions(4));
    ASSERT_TRUE(sim);
    for (size_t i = 0; i < 4; ++i) {
      int h = netsdk_test::LoginTo(*sim, i);
      ASSERT_GT(h, 0);
      ASSERT_TRUE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_CONNECTED));
      checked.push_back(h);
    }
  }

  std::vector<int> CheckedLoginHandles() override { return checked; }
  void ShowError(const char* key) override { errors.push_back(key); }
  void SetTalkButtonText(BOOL talking) override { button.push_back(talking); }

  // Hands the devices' talk events to the control, as the main window does.
  void ForwardEvents(CTalkControl& control) {
    auto all = rec.all();
    for (; forwarded < all.size(); ++forwarded)
      if (!all[forwarded].aux) control.TalkStatusEvent(all[forwarded].handle, all[forwarded].code);
  }

  netsdk_test::Recorder rec;
  std::unique_ptr<devsim::Simulator> sim;
  std::vector<int> checked;
  std::vector<std::string> errors;
  std::vector<BOOL> button;
  size_t forwarded = 0;
};

TEST_F(TalkToDevices, FileReachesEveryDeviceWholeAndABusyDeviceLeavesTheOthersTalking) {
  int second = netsdk_test::LoginTo(*sim, 0);  // a second talker for device 0: refused as busy
  ASSERT_GT(second, 0);
  ASSERT_TRUE(rec.WaitEvent(second, ZQ_NETSDK_EVENT_CONNECTED));
  checked.push_back(second);

  std::string path = WriteTestFile("talk.mp3", EncodeTestMp3(8000, 1, 0.4));
  Received decoded;
  CAudioDecodeMp3 reference(&decoded, 0, path, 8000, 1, 0, &Received::CallBack);
  ASSERT_EQ(reference.Decode(), 0);
  const uint64_t sum = Fnv1a(reference.PcmData(), reference.PcmLength());

  TestMainDialog dialog;
  {
    CTalkControl control(*this, dialog.Handle());
    TalkParams params;
    params.format = ZQ_NETSDK_AUDIO_PCM;
    params.rate = 8000;
    params.transport = 1;
    params.file_source = 1;
    params.file = path;
    ASSERT_EQ(control.Start(params), 0);
    EXPECT_TRUE(control.IsTalking());
    // Held until every device has answered its voice channel (a loaded machine may take
    // longer than the source's 800 ms wait); the start then resumes the same talk.
    control.Pause();
    auto answered = [&](int h) {
      return rec.WaitEvent(h, ZQ_NETSDK_EVENT_TALK_STARTED, nullptr, 0) ||
             rec.WaitEvent(h, ZQ_NETSDK_EVENT_TALK_BUSY, nullptr, 0);
    };
    ASSERT_TRUE(PumpUntil(
        [&] {
          ForwardEvents(control);
          return std::all_of(checked.begin(), checked.end(), answered);
        },
        10000));
    ForwardEvents(control);
    ASSERT_EQ(control.Start(params), 0);
    EXPECT_EQ(button, (std::vector<BOOL>{TRUE, TRUE}));
    ASSERT_TRUE(PumpUntil(
        [&] {
          ForwardEvents(control);
          return !dialog.Take(WM_AUDIO_PLAY_END).empty();
        },
        15000));
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_TRUE(PumpUntil([&] { return sim->TalkBytes(i) >= reference.PcmLength(); }, 5000)) << i;
      EXPECT_EQ(sim->TalkBytes(i), reference.PcmLength()) << i;
      EXPECT_EQ(sim->TalkChecksum(i), sum) << i;
      EXPECT_EQ(sim->TalkFormat(i), ZQ_NETSDK_AUDIO_PCM) << i;
    }
    // Device 0 talks with one of its two logins; the other was told it is busy.
    EXPECT_TRUE(rec.WaitEvent(checked[0], ZQ_NETSDK_EVENT_TALK_BUSY, nullptr, 100) !=
                rec.WaitEvent(second, ZQ_NETSDK_EVENT_TALK_BUSY, nullptr, 100));
    control.Stop();
    EXPECT_FALSE(control.IsTalking());
    for (size_t i = 1; i < 4; ++i) EXPECT_TRUE(rec.WaitEvent(checked[i], ZQ_NETSDK_EVENT_TALK_STOPPED)) << i;
  }
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(button, (std::vector<BOOL>{TRUE, TRUE, FALSE}));
}

TEST_F(TalkToDevices, RefusedStartsLeaveNoTalkAndNoSource) {
  TestMainDialog dialog;
  CTalkControl control(*this, dialog.Handle());
  TalkParams params;
  params.file_source = 1;
  EXPECT_EQ(control.Start(params), -1);  // no file chosen
  params.file = WriteTestFile("bad.mp3", std::string(4000, 'j'));
  params.format = ZQ_NETSDK_AUDIO_MP3;
  EXPECT_EQ(control.Start(params), -1);  // no MP3 frames in it
  params.file = WriteTestFile("empty.mp3", "");
  params.format = ZQ_NETSDK_AUDIO_PCM;
  EXPECT_EQ(control.Start(params), -1);
  // A talk already open elsewhere in the SDK: the start fails and keeps nothing.
  ASSERT_EQ(ZQ_NETSDK_IPC_StartTalk(1, ZQ_NETSDK_AUDIO_PCM, 8000, 16, 1), 0);
  params.file = WriteTestFile("ok.mp3", EncodeTestMp3(8000, 1, 0.2));
  EXPECT_EQ(control.Start(params), -1);
  EXPECT_FALSE(control.IsTalking());
  EXPECT_FALSE(control.HasFileSource());
  ZQ_NETSDK_IPC_StopTalk();
  checked.clear();
  EXPECT_EQ(control.Start(params), -1);  // no device checked
  EXPECT_EQ(errors, (std::vector<std::string>{"STRING_PLEASE_SELECT_AUDIOFILES", "STRING_AUDIOFILE_OPENFAILED",
                                              "STRING_AUDIOFILE_OPENFAILED", "STRING_STARTTALK_FAILED",
                                              "STRING_PLEASE_SELECT_DEVICES"}));
  EXPECT_TRUE(button.empty());
}

TEST_F(TalkToDevices, DialogTalksWithItsButtonsAndPlaysTheListAsALoop) {
  CSaveParam settings(WriteTestFile("zq_cfg.xml", ""), L"/tmp", "/nonexistent/default_login.xml");
  TestMainDialog owner;
  CAudioPlayDlg dlg(&owner, *this, settings);
  ASSERT_TRUE(dlg.CreateModeless());
  // Defaults: PCM, 32000 Hz, UDP, the microphone; only start can be pressed.
  TalkParams p = dlg.GetTalkParams();
  EXPECT_EQ(p.format, 3);
  EXPECT_EQ(p.rate, 32000);
  EXPECT_EQ(p.transport, 0);
  EXPECT_EQ(p.file_source, 0);
  auto enabled = [&] {
    std::string s;
    for (int id : {IDC_AUDIO_FORMAT, IDC_AUDIO_START, IDC_AUDIO_PAUSE, IDC_AUDIO_STOP})
      s += dlg.IsItemEnabled(id) ? '1' : '0';
    return s;
  };
  EXPECT_EQ(enabled(), "1100");

  std::string a = WriteTestFile("a.mp3", EncodeTestMp3(8000, 1, 0.2));
  std::string b = WriteTestFile("b.mp3", EncodeTestMp3(16000, 1, 0.2));
  EXPECT_TRUE(dlg.AddFileToList(zq::AnsiToWide(a)));
  EXPECT_TRUE(dlg.AddFileToList(zq::AnsiToWide(b)));
  EXPECT_FALSE(dlg.AddFileToList(zq::AnsiToWide(a)));  // once only
  dlg.SetIntercomDefaults();                           // 8000 Hz, TCP, G.711 u-law, microphone
  p = dlg.GetTalkParams();
  EXPECT_EQ(p.format * 100000 + p.rate * 10 + p.transport, 80001);

  // A double click on a file (format G.711) talks PCM from that file.
  dlg.FileList().SetItemStates(1, RC_ITEM_SELECTED | RC_ITEM_FOCUSED);
  dlg.OnFileDblClk();
  ASSERT_TRUE(dlg.IsTalking());
  EXPECT_EQ(dlg.GetTalkParams().format, 3);
  EXPECT_EQ(enabled(), "0011");
  dlg.OnPause();
  EXPECT_EQ(enabled(), "0101");
  auto answered = [&](int h) {
    return rec.WaitEvent(h, ZQ_NETSDK_EVENT_TALK_STARTED, nullptr, 0) ||
           rec.WaitEvent(h, ZQ_NETSDK_EVENT_TALK_BUSY, nullptr, 0);
  };
  ASSERT_TRUE(PumpUntil(
      [&] {
        ForwardEvents(dlg.Talk());
        return std::all_of(checked.begin(), checked.end(), answered);
      },
      10000));
  dlg.OnStart();  // resumes: the same talk
  EXPECT_EQ(enabled(), "0011");
  // The last file's end starts the first one.
  ASSERT_TRUE(PumpUntil(
      [&] {
        ForwardEvents(dlg.Talk());
        return dlg.FileList().GetNextSelected(-1) == 0;
      },
      15000));
  EXPECT_TRUE(dlg.IsTalking());
  dlg.OnStop();
  EXPECT_FALSE(dlg.IsTalking());
  EXPECT_EQ(enabled(), "1100");
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace tollan::testing
