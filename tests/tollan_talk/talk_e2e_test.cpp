// A talk from an MP3 file to four simulated devices (loopback, in-process
// simulator): each receives the decoded PCM whole; a second login to a busy
// device is refused and the others go on; stop ends every voice channel.
// Files lie in a folder named in Chinese and Korean (UTF-8 paths, which the
// ANSI code page cannot hold) and the device keeps their names in CP936.
#include <gtest/gtest.h>
#include <wx/listctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "live_fixture.h"
#include "netsdk/recorder.h"
#include "outside/netsdk/ZqNetSdkDll.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/ui/common_dialogs.h"
#include "talk_fixture.h"
#include "tollan/settings/language.h"
#include "tollan/settings/save_param.h"
#include "tollan/talk/audio_play_dlg.h"
#include "tollan/talk/capture_settings.h"
#include "tollan/talk/device_files.h"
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
  std::vector<CheckedRow> CheckedRows() override {
    std::vector<CheckedRow> rows;
    for (size_t i = 0; i < checked.size(); ++i) rows.push_back({static_cast<int>(i), checked[i]});
    return rows;
  }
  void ShowError(LangKey key) override { errors.push_back(key.name()); }
  void SetTalkButtonText(BOOL talking) override { button.push_back(talking); }
  int GetSingleCheckedHandle() override { return checked.size() == 1 ? checked[0] : -1; }
  std::wstring GetSingleCheckedSerial() override { return checked.size() == 1 ? L"SIM00000001" : L""; }
  int SendExtensionConfig(const char* serial, const ExtensionConfigStruct& ext) override {
    extension_sent.emplace_back(serial, ext);
    return 0;
  }
  void SetRowStatusByHandle(int login_handle, LangKey key) override {
    statuses.push_back(std::to_string(login_handle) + " " + key.name());
  }
  void SetRowStatusOfRow(int row, LangKey key) override {
    statuses.push_back("row " + std::to_string(row) + " " + key.name());
  }

  // Hands list answers (1021) and upload ends (event 14) to the device files, as the main window does.
  void ForwardFileEvents(CDeviceFiles& files) {
    auto all = rec.all();
    for (; forwarded < all.size(); ++forwarded) {
      const netsdk_test::Delivery& d = all[forwarded];
      if (d.aux && (d.code & 0xFFFFFF) == 1021) files.OnFileListAnswer(d.handle, d.data.c_str());
      if (!d.aux && d.code == ZQ_NETSDK_EVENT_UPLOAD_ENDED) files.UploadNextFile(d.handle);
    }
  }

  // A talk of a file at 8000 Hz over TCP.
  static TalkParams FileTalk(int format, const std::string& file) {
    TalkParams params;
    params.format = format;
    params.rate = 8000;
    params.transport = 1;
    params.file_source = 1;
    params.file = file;
    return params;
  }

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
  std::vector<std::string> statuses;
  std::vector<std::pair<std::string, ExtensionConfigStruct>> extension_sent;
  size_t forwarded = 0;
};

TEST_F(TalkToDevices, FileReachesEveryDeviceWholeAndABusyDeviceLeavesTheOthersTalking) {
  int second = netsdk_test::LoginTo(*sim, 0);  // a second talker for device 0: refused as busy
  ASSERT_GT(second, 0);
  ASSERT_TRUE(rec.WaitEvent(second, ZQ_NETSDK_EVENT_CONNECTED));
  checked.push_back(second);

  std::string path = WriteTestFile("文档 문서/音乐 テスト.mp3", EncodeTestMp3(8000, 1, 0.4));
  Received decoded;
  CAudioDecodeMp3 reference(&decoded, 0, path, 8000, 1, 0, &Received::CallBack);
  ASSERT_EQ(reference.Decode(), 0);
  const uint64_t sum = Fnv1a(reference.PcmData(), reference.PcmLength());

  TestMainDialog dialog;
  {
    CTalkControl control(*this, dialog.Handle());
    TalkParams params = FileTalk(ZQ_NETSDK_AUDIO_PCM, path);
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
    // With every row unchecked the resume is refused as a start is; the talk stays paused.
    std::vector<int> rows;
    rows.swap(checked);
    EXPECT_EQ(control.Start(params), -1);
    EXPECT_TRUE(control.IsTalking());
    rows.swap(checked);
    EXPECT_EQ(errors, (std::vector<std::string>{"STRING_PLEASE_SELECT_DEVICES"}));
    errors.clear();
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

TEST_F(TalkToDevices, Mp3FramesFromAFileOpenAPcmTalkAndGoOutAsMp3) {
  TestMainDialog dialog;
  CTalkControl control(*this, dialog.Handle());
  ASSERT_EQ(control.Start(FileTalk(ZQ_NETSDK_AUDIO_MP3, WriteTestFile("frames.mp3", EncodeTestMp3(8000, 1, 0.4)))), 0);
  // No device takes data before its answer is handed to the control: each holds the talk's opening format.
  for (size_t i = 0; i < 4; ++i) {
    ASSERT_TRUE(rec.WaitEvent(checked[i], ZQ_NETSDK_EVENT_TALK_STARTED, nullptr, 30000)) << i;
    EXPECT_EQ(sim->TalkFormat(i), ZQ_NETSDK_AUDIO_PCM) << i;
  }
  ASSERT_TRUE(PumpUntil(
      [&] {
        ForwardEvents(control);
        for (size_t i = 0; i < 4; ++i)
          if (sim->TalkBytes(i) == 0) return false;
        return true;
      },
      10000));
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(sim->TalkFormat(i), ZQ_NETSDK_AUDIO_MP3) << i;
  control.Stop();
  EXPECT_TRUE(errors.empty());
}

TEST_F(TalkToDevices, MicrophoneTalkGoesOnWhenADeviceDrops) {
  TestMainDialog dialog;
  CTalkControl control(*this, dialog.Handle());
  TalkParams params;
  params.format = ZQ_NETSDK_AUDIO_MP3;  // with the microphone the talk carries PCM
  params.rate = 8000;
  params.transport = 1;
  ASSERT_EQ(control.Start(params), 0);
  auto all_hear = [&](const std::vector<uint64_t>& above) {
    for (size_t i = 0; i < 4; ++i)
      if (i != 2 && sim->TalkBytes(i) <= above[i]) return false;
    return true;
  };
  std::vector<uint64_t> zero(4, 0);
  ASSERT_TRUE(PumpUntil(
      [&] {
        ForwardEvents(control);
        return all_hear(zero) && sim->TalkBytes(2) > 0;
      },
      10000));
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(sim->TalkFormat(i), ZQ_NETSDK_AUDIO_PCM) << i;
  // Device 2 drops off the network (it reboots): the others keep hearing the microphone.
  sim->Reboot(2);
  std::vector<uint64_t> before(4);
  for (size_t i = 0; i < 4; ++i) before[i] = sim->TalkBytes(i);
  EXPECT_TRUE(PumpUntil(
      [&] {
        ForwardEvents(control);
        return all_hear(before);
      },
      10000));
  control.Stop();
  EXPECT_FALSE(control.IsTalking());
  for (size_t i : {0u, 1u, 3u}) EXPECT_TRUE(rec.WaitEvent(checked[i], ZQ_NETSDK_EVENT_TALK_STOPPED)) << i;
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
  params.file = WriteTestFile("bad.mp3", std::string(4000, 'j'));  // no MP3 audio to decode either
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
                                              "STRING_AUDIOFILE_OPENFAILED", "STRING_AUDIOFILE_OPENFAILED",
                                              "STRING_STARTTALK_FAILED", "STRING_PLEASE_SELECT_DEVICES"}));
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
  // The source and the device-file kind are two choices: setting one keeps the other.
  EXPECT_EQ(dlg.GetItemCheck(IDC_AUDIO_SOURCE_MIC), 1);
  dlg.SetItemCheck(IDC_DEVICE_FILES_APP, 1);
  EXPECT_EQ(dlg.GetItemCheck(IDC_AUDIO_SOURCE_MIC), 1);
  EXPECT_EQ(dlg.GetItemCheck(IDC_DEVICE_FILES_MP3), 0);
  dlg.SetItemCheck(IDC_DEVICE_FILES_MP3, 1);
  auto enabled = [&] {
    std::string s;
    for (int id : {IDC_AUDIO_FORMAT, IDC_AUDIO_START, IDC_AUDIO_PAUSE, IDC_AUDIO_STOP})
      s += dlg.IsItemEnabled(id) ? '1' : '0';
    return s;
  };
  EXPECT_EQ(enabled(), "1100");

  std::string a = WriteTestFile("a.mp3", EncodeTestMp3(8000, 1, 0.2));
  std::string b = WriteTestFile("文档 문서/음악 b.mp3", EncodeTestMp3(16000, 1, 0.2));
  EXPECT_TRUE(dlg.AddFileToList(zq::Utf8ToWideLenient(a)));
  EXPECT_TRUE(dlg.AddFileToList(zq::Utf8ToWideLenient(b)));
  EXPECT_FALSE(dlg.AddFileToList(zq::Utf8ToWideLenient(a)));  // once only
  dlg.SetIntercomDefaults();                                  // 8000 Hz, TCP, G.711 u-law, microphone
  p = dlg.GetTalkParams();
  EXPECT_EQ(p.format * 100000 + p.rate * 10 + p.transport, 80001);

  // A double click on a file (format G.711) talks PCM from that file.
  dlg.FileList().SetItemStates(1, RC_ITEM_SELECTED | RC_ITEM_FOCUSED);
  EXPECT_EQ(dlg.GetTalkParams().file, b);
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
  // In a list longer than its window, the row that plays next scrolls into sight.
  const std::string clip = EncodeTestMp3(8000, 1, 0.2);
  for (int i = 0; i < 40; ++i)
    dlg.AddFileToList(zq::Utf8ToWideLenient(WriteTestFile("row" + std::to_string(i) + ".mp3", clip)));
  auto* view = dynamic_cast<wxListCtrl*>(dlg.FileList().Window());
  ASSERT_NE(view, nullptr);
  const int rows = view->GetItemCount();
  auto in_sight = [&](int row) {
    return row >= view->GetTopItem() && row < view->GetTopItem() + view->GetCountPerPage();
  };
  const int near_end = rows - 3;
  ASSERT_FALSE(in_sight(near_end + 1));
  for (int row = 0; row < rows; ++row)
    dlg.FileList().SetItemStates(
        row, row == near_end ? (RC_ITEM_SELECTED | RC_ITEM_FOCUSED) : (RC_ITEM_UNSELECTED | RC_ITEM_UNFOCUSED));
  // The playing file's end moves on; every move scrolls as it selects.
  ASSERT_TRUE(PumpUntil(
      [&] {
        ForwardEvents(dlg.Talk());
        return dlg.FileList().GetNextSelected(-1) != near_end;
      },
      15000));
  const int next = dlg.FileList().GetNextSelected(-1);
  EXPECT_TRUE(next > near_end || next == 0) << next;
  EXPECT_TRUE(in_sight(next)) << next << " top " << view->GetTopItem() << " per page " << view->GetCountPerPage();
  dlg.OnStop();
  EXPECT_FALSE(dlg.IsTalking());
  EXPECT_EQ(enabled(), "1100");
  EXPECT_TRUE(errors.empty());
}

TEST_F(TalkToDevices, DeviceFilesUploadedListedAcrossPagesDeletedAndPlayed) {
  const int h = checked[0];
  CDeviceFiles files(*this);
  // Twenty MP3 files and an application file in one choice: uploaded one after another.
  std::vector<std::string> paths;
  for (int i = 0; i < 20; ++i)
    paths.push_back(WriteTestFile("ring" + std::to_string(10 + i) + ".mp3", std::string(500 + i, 'm')));
  paths.push_back(WriteTestFile("vendor.bin", std::string(300, 'b')));
  forwarded = rec.count();
  files.Upload(h, paths);
  ASSERT_TRUE(PumpUntil(
      [&] {
        ForwardFileEvents(files);
        return sim->FileNames(0).size() >= 21 && files.QueuedUploads() == 0;
      },
      20000));

  // The device answers 8 names a page: pages 0, 1 and 2, then an empty one ends the list.
  files.Query(h, true);
  ASSERT_TRUE(PumpUntil(
      [&] {
        ForwardFileEvents(files);
        return files.Files().size() == 20;
      },
      10000));
  Pump(300);
  ForwardFileEvents(files);
  EXPECT_EQ(files.Files().size(), 20u);
  EXPECT_EQ(std::count(files.Files().begin(), files.Files().end(), L"vendor.bin"), 0);
  files.Query(h, false);
  ASSERT_TRUE(PumpUntil(
      [&] {
        ForwardFileEvents(files);
        return !files.Files().empty();
      },
      10000));
  EXPECT_EQ(files.Files(), std::vector<std::wstring>{L"vendor.bin"});

  // A page that brings nothing new (a device repeating itself) ends the list too.
  files.Query(h, true);
  const char* page = "<RESPONSE_PARAM><RECORD_FILE FilePath=\"a.mp3\" FileLength=\"1\"/></RESPONSE_PARAM>";
  EXPECT_EQ(files.OnFileListAnswer(h, page), 1);
  EXPECT_EQ(files.OnFileListAnswer(h, page), 1);
  EXPECT_EQ(files.OnFileListAnswer(h + 1000, page), 0);  // not the device asked
  EXPECT_EQ(files.OnFileListAnswer(h, "<broken"), 0);

  // Delete three, play one and stop it: the device's state follows.
  files.Delete(h, {L"ring10.mp3", L"ring11.mp3", L"ring12.mp3"});
  EXPECT_TRUE(PumpUntil([&] { return sim->FileNames(0).size() == 18; }, 5000));
  EXPECT_TRUE(files.TogglePlay(h, L"ring20.mp3"));
  EXPECT_TRUE(PumpUntil([&] { return sim->PlayingFile(0) == "ring20.mp3"; }, 5000));
  EXPECT_FALSE(files.TogglePlay(h, L"ring20.mp3"));
  EXPECT_TRUE(PumpUntil([&] { return sim->PlayingFile(0).empty(); }, 5000));
  EXPECT_TRUE(statuses.empty());

  // A refused upload (no such file) marks the row and goes on with the rest.
  forwarded = rec.count();
  files.Upload(h, {"/nonexistent/x.mp3", WriteTestFile("after.mp3", std::string(400, 'a')), "/nonexistent/y.bin"});
  EXPECT_EQ(statuses, std::vector<std::string>{std::to_string(h) + " MSGTIP7"});
  EXPECT_EQ(files.QueuedUploads(), 1u);  // the second is uploading, the third waits for its end
  EXPECT_TRUE(PumpUntil(
      [&] {
        ForwardFileEvents(files);
        const std::vector<std::string> names = sim->FileNames(0);
        return files.QueuedUploads() == 0 && std::find(names.begin(), names.end(), "after.mp3") != names.end();
      },
      10000));
  EXPECT_EQ(statuses, (std::vector<std::string>{std::to_string(h) + " MSGTIP7", std::to_string(h) + " MSGTIP7"}));
}

TEST_F(TalkToDevices, DialogButtonsUploadListPlayAndDeleteDeviceFiles) {
  checked.resize(1);  // these act on the single checked device
  CSaveParam settings(WriteTestFile("zq_cfg2.xml", ""), L"/tmp", "/nonexistent/default_login.xml");
  TestMainDialog owner;
  CAudioPlayDlg dlg(&owner, *this, settings);
  ASSERT_TRUE(dlg.CreateModeless());
  std::string mp3 = WriteTestFile("文档 문서/音乐 テスト.mp3", std::string(800, 'm'));
  std::string app = WriteTestFile("文档 문서/tone.bin", std::string(200, 'b'));
  const std::string device_mp3 = "\xD2\xF4\xC0\xD6 \xA5\xC6\xA5\xB9\xA5\xC8.mp3";  // its name in CP936
  zq::ui::DialogHooks hooks;
  hooks.chooser = [&](int kind, const std::wstring&, const std::wstring&) {
    return kind == 3 ? zq::Utf8ToWideLenient(mp3 + "\n" + app) : std::wstring();
  };
  zq::ui::SetDialogHooks(hooks);
  forwarded = rec.count();
  auto forward = [&] {
    auto all = rec.all();
    for (; forwarded < all.size(); ++forwarded) {
      const netsdk_test::Delivery& d = all[forwarded];
      if (d.aux) dlg.OnAuxResponse(d.handle, d.code & 0xFFFFFF, d.data.c_str());
      if (!d.aux && d.code == ZQ_NETSDK_EVENT_UPLOAD_ENDED) dlg.UploadNextFile(d.handle);
    }
  };
  dlg.OnUpload();  // the .mp3 file, then after its end the .bin file
  EXPECT_TRUE(PumpUntil(
      [&] {
        forward();
        return sim->FileNames(0).size() == 2;
      },
      10000));
  zq::ui::SetDialogHooks({});
  EXPECT_EQ(settings.m_strMp3FilePath, zq::Utf8ToWideLenient(app));
  EXPECT_EQ(sim->FileNames(0), (std::vector<std::string>{"tone.bin", device_mp3}));

  dlg.OnQueryDeviceFiles();
  ASSERT_TRUE(PumpUntil(
      [&] {
        forward();
        return dlg.DeviceFileList().GetItemCount(RC_ITEM_ALL) == 1;
      },
      10000));
  EXPECT_EQ(dlg.DeviceFileList().GetItemText(0, 0), L"音乐 テスト.mp3");
  dlg.DeviceFileList().SetItemStates(0, RC_ITEM_SELECTED);
  dlg.OnPlayDeviceFile();
  EXPECT_EQ(dlg.GetItemText(IDC_DEVICE_FILES_PLAY), LangText("IDS_STR_AUDIOACTION_PLAY_STOP"_key));
  EXPECT_TRUE(PumpUntil([&] { return sim->PlayingFile(0) == device_mp3; }, 5000));
  dlg.OnPlayDeviceFile();
  EXPECT_EQ(dlg.GetItemText(IDC_DEVICE_FILES_PLAY), LangText("IDS_STR_AUDIOACTION_PLAY_START"_key));
  dlg.DeviceFileList().SetItemStates(0, RC_ITEM_SELECTED);
  dlg.OnDeleteDeviceFile();
  EXPECT_EQ(dlg.DeviceFileList().GetItemCount(RC_ITEM_ALL), 0);
  EXPECT_TRUE(PumpUntil([&] { return sim->FileNames(0) == std::vector<std::string>{"tone.bin"}; }, 5000));

  // The extension's save sends the record with the edits' texts to the checked device.
  dlg.SetItemText(IDC_EXT_NUMBER, L"2002");
  dlg.OnSaveExtension();
  ASSERT_EQ(extension_sent.size(), 1u);
  EXPECT_EQ(extension_sent[0].first, "SIM00000001");
  EXPECT_STREQ(extension_sent[0].second.EXTNUMBER, "2002");
  EXPECT_STREQ(extension_sent[0].second.NOTES, "voice talk");
}

TEST_F(TalkToDevices, CameraAudioAndFlipAreReadChangedAndWrittenBack) {
  CCaptureSettings capture(*this);
  const std::vector<CheckedRow> asked{{0, checked[0]}, {1, checked[1]}};
  forwarded = rec.count();
  capture.ReadAudio(asked);
  capture.ReadVideo(asked);
  std::vector<int> written;
  ASSERT_TRUE(PumpUntil(
      [&] {
        auto all = rec.all();
        for (; forwarded < all.size(); ++forwarded) {
          const netsdk_test::Delivery& d = all[forwarded];
          if (!d.aux) continue;
          int command = d.code & 0xFFFFFF;
          if (command == 507) written.push_back(capture.ApplyAudio(d.handle, d.data.c_str(), {30, 60, 1}));
          if (command == 504) written.push_back(capture.ApplyVideo(d.handle, d.data.c_str(), {1, 0}));
        }
        return written.size() == 4;
      },
      10000));
  EXPECT_EQ(written, std::vector<int>(4, 0));
  // Not asked: ignored.
  EXPECT_EQ(capture.ApplyAudio(checked[2], "<Capture/>", {}), -1);
  // What the devices hold now.
  size_t from = rec.count();
  ASSERT_EQ(ZQ_NETSDK_IPC_GetDVRConfig(checked[1], 507, 0, "", 0, nullptr), 0);
  ASSERT_EQ(ZQ_NETSDK_IPC_GetDVRConfig(checked[1], 504, 0, "", 0, nullptr), 0);
  netsdk_test::Delivery audio, video;
  ASSERT_TRUE(rec.WaitAux(checked[1], 507, &audio, 5000, from));
  ASSERT_TRUE(rec.WaitAux(checked[1], 504, &video, 5000, from));
  ZQ_NETSDK_AUDIO_CAPTURE a{};
  ZQ_NETSDK_VIDEO_CAPTURE v{};
  ZQ_NETSDK_IPC_Media_getAudioCaptureByXml(&a, audio.data.c_str());
  ZQ_NETSDK_IPC_Media_getVideoCaptureByXml(&v, video.data.c_str());
  EXPECT_EQ(a.sVolume, 30);
  EXPECT_EQ(a.sVolumePlay, 60);
  EXPECT_EQ(a.nAnswerByKey, 1);
  EXPECT_EQ(v.nHFlip, 1);
  EXPECT_EQ(v.nVFlip, 0);
  EXPECT_TRUE(statuses.empty());
}

TEST(ExtensionRecord, TextsAreCutAtCharacterBoundaries) {
  std::wstring long_name(20, L'分');  // 2 bytes each in the ANSI code page: 15 fit in 31
  ExtensionConfigStruct r =
      MakeExtensionRecord(L"1001", L"1000", long_name, L"192.168.0.1", L"voice talk", std::wstring(40, L'x'));
  EXPECT_EQ(zq::AnsiToWide(r.DEVICETYPE), L"对讲广播分机");
  EXPECT_STREQ(r.EXTNUMBER, "1001");
  EXPECT_EQ(zq::AnsiToWide(r.EXTNAME), std::wstring(15, L'分'));
  EXPECT_EQ(std::string(r.MANAGECENTER), std::string(31, 'x'));
  EXPECT_EQ(r.MANAGECENTER[31], '\0');
  EXPECT_STREQ(r.ADDRESSBOXIP, "192.168.0.1");
}

}  // namespace
}  // namespace tollan::testing
