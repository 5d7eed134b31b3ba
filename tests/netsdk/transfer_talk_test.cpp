// File transfers and talk of the SDK against the simulator, and an SDK that
// meets a misbehaving device.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "devsim/sim_fixture.h"
#include "netsdk/recorder.h"
#include "outside/netsdk/ZqNetSdkDll.h"
#include "outside/netsdk/protocol.h"
#include "platform/net.h"
#include "platform/paths.h"

namespace {

using netsdk_test::Delivery;
using netsdk_test::LoginTo;
using netsdk_test::OneDevice;
using netsdk_test::Recorder;

// Byte i holds the low eight bits of i * 31, so the content repeats after 256 bytes; size 0 gives
// an empty file. The process id in the name keeps test processes that run side by side apart,
// while the same name within one process overwrites the earlier file.
std::string MakeFile(const std::string& name, size_t size) {
  std::string path = testing::TempDir() + std::to_string(getpid()) + "_" + name;
  std::ofstream out(path, std::ios::binary);
  for (size_t i = 0; i < size; ++i) out.put(static_cast<char>(i * 31));
  return path;
}

TEST(NetSdkTransfer, UpgradeProgressRisesTo100ThenTheDeviceRestarts) {
  Recorder rec;
  auto sim = devsim_test::StartSim(devsim_test::LoopbackOptions(1));
  ASSERT_TRUE(sim);
  // The last check waits for a new CONNECTED without a second login, so it rests on the SDK
  // reconnecting by itself.
  ZQ_NETSDK_IPC_SetAutoReconnect(0, 1);
  int h = LoginTo(*sim, 0);
  ASSERT_GT(h, 0);
  std::string fw = MakeFile("firmware_NVS.bin", 300 * 1024);
  // Waits that are given this position look only at what is recorded from here on, so events of
  // the login cannot satisfy them.
  size_t from = rec.count();
  ASSERT_EQ(ZQ_NETSDK_IPC_Upgrade(h, fw.c_str()), 0);
  // Issued at once, while the first transfer is still under way: one login carries one upgrade at
  // a time.
  EXPECT_EQ(ZQ_NETSDK_IPC_Upgrade(h, fw.c_str()), ZQ_NETSDK_ERR_BUSY);
  ASSERT_TRUE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_UPLOAD_ENDED, nullptr, 15000, from));
  EXPECT_EQ(ZQ_NETSDK_IPC_GetUpgradeProgress(h), 100);
  // Progress seen by the callbacks, as the caller reads it on each progress event.
  std::vector<int> seen;
  for (const Delivery& d : rec.all()) {
    // Two event codes make up one scale: the number in 54 counts as it stands, the number in 55
    // fills the upper half. A 55 with "40" gives 50 + 40 / 2 = 70, and one with "100" gives 100.
    if (!d.aux && d.handle == h && (d.code == 54 || d.code == 55))
      seen.push_back(d.code == 54 ? std::atoi(d.data.c_str()) : 50 + std::atoi(d.data.c_str()) / 2);
  }
  // Enough samples to give the check for falling values something to compare; it also guarantees
  // that back() has an element.
  ASSERT_GE(seen.size(), 10u);
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);
  EXPECT_EQ(seen.back(), 100);
  ASSERT_TRUE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_REBOOTING, nullptr, 5000, from));
  ASSERT_TRUE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_DISCONNECTED, nullptr, 5000, from));
  // Counted anew after the disconnection, so that only a connection made after the restart passes.
  size_t after = rec.count();
  EXPECT_TRUE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_CONNECTED, nullptr, 10000, after));
}

TEST_F(OneDevice, TransferRefusedMissingAndOversizedFiles) {
  // A file that cannot be opened fails in the call itself, whereas the tiny one below is accepted
  // with 0 and refused later by an event.
  EXPECT_EQ(ZQ_NETSDK_IPC_Upgrade(h, "/nonexistent/firmware.bin"), ZQ_NETSDK_ERR_FILE);
  std::string tiny = MakeFile("firmware_tiny.bin", 4);
  ASSERT_EQ(ZQ_NETSDK_IPC_Upgrade(h, tiny.c_str()), 0);
  EXPECT_TRUE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_UPGRADE_REFUSED));
  // Files larger than any the device takes are not sent (sparse: no disk used).
  std::string huge = MakeFile("huge.bin", 0);
  std::filesystem::resize_file(huge, 65ull * 1024 * 1024);
  EXPECT_EQ(ZQ_NETSDK_IPC_Upgrade(h, huge.c_str()), ZQ_NETSDK_ERR_FILE);
  // The same sparse file shrinks to 8388609 bytes, one above 8 MiB, which is already too much for
  // the three other kinds of upload. Firmware is tried with 65 MiB above.
  std::filesystem::resize_file(huge, 8ull * 1024 * 1024 + 1);
  EXPECT_EQ(ZQ_NETSDK_IPC_SetConfigFile(h, huge.c_str()), ZQ_NETSDK_ERR_FILE);
  EXPECT_EQ(ZQ_NETSDK_IPC_UploadOEMMp3File(h, huge.c_str()), ZQ_NETSDK_ERR_FILE);
  EXPECT_EQ(ZQ_NETSDK_IPC_UploadOEMAppFile(h, huge.c_str()), ZQ_NETSDK_ERR_FILE);
  std::remove(huge.c_str());
}

TEST_F(OneDevice, TransferOemFilesUploadListAndConfigDownload) {
  std::string mp3 = MakeFile("ring.mp3", 70000);
  size_t from = rec.count();
  ASSERT_EQ(ZQ_NETSDK_IPC_UploadOEMMp3File(h, mp3.c_str()), 0);
  ASSERT_TRUE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_UPLOAD_ENDED, nullptr, 5000, from));
  std::string app = MakeFile("vendor.app", 100);
  // Moved forward before the second upload; otherwise the UPLOAD_ENDED of the first would satisfy
  // the next wait.
  from = rec.count();
  ASSERT_EQ(ZQ_NETSDK_IPC_UploadOEMAppFile(h, app.c_str()), 0);
  ASSERT_TRUE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_UPLOAD_ENDED, nullptr, 5000, from));

  from = rec.count();
  ASSERT_EQ(ZQ_NETSDK_IPC_SearchOEMMp3File(h, 0), 0);
  Delivery d;
  ASSERT_TRUE(rec.WaitAux(h, 1021, &d, 5000, from));
  // The device lists the bare file name without the local folder, but with the process id that
  // MakeFile put in front.
  std::string mp3_name = mp3.substr(mp3.find_last_of('/') + 1);
  EXPECT_NE(d.data.find("RECORD_FILE FilePath=\"" + mp3_name + "\" FileLength=\"70000\""), std::string::npos) << d.data;
  // The app file was uploaded to the same device, yet a search for MP3 files must not list it.
  EXPECT_EQ(d.data.find("vendor.app"), std::string::npos);

  std::string local = testing::TempDir() + std::to_string(getpid()) + "_config.xml";
  from = rec.count();
  ASSERT_EQ(ZQ_NETSDK_IPC_GetConfigFile(h, local.c_str()), 0);
  ASSERT_TRUE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_DOWNLOAD_ENDED, nullptr, 5000, from));
  std::string text;
  ASSERT_TRUE(zq::ReadWholeFile(local, &text));
  EXPECT_NE(text.find("<DEVICE_CONFIG"), std::string::npos);
}

// Local paths are UTF-8 (here in a folder CP936 cannot name); the device holds
// and lists the names in the ANSI code page; a download by that name lands
// under its UTF-8 name. A device name that is no CP936 text is not written.
TEST_F(OneDevice, TransferNamesAreUtf8LocallyAndAnsiOnTheDevice) {
  const std::string folder = testing::TempDir() + std::to_string(getpid()) + "_文档 문서";
  ASSERT_TRUE(zq::CreateFolders(folder));
  const std::string data(3000, 'q');
  ASSERT_TRUE(zq::WriteFileAtomically(folder + "/音乐 テスト.mp3", data));
  size_t from = rec.count();
  ASSERT_EQ(ZQ_NETSDK_IPC_UploadOEMMp3File(h, (folder + "/音乐 テスト.mp3").c_str()), 0);
  ASSERT_TRUE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_UPLOAD_ENDED, nullptr, 5000, from));
  const std::string device_name = "\xD2\xF4\xC0\xD6 \xA5\xC6\xA5\xB9\xA5\xC8.mp3";  // CP936
  // Comparing the whole list shows both that the name was converted and that no second file was
  // stored under another spelling.
  EXPECT_EQ(sim->FileNames(0), std::vector<std::string>{device_name});

  const struct {
    std::string device_name;
    int event;
    std::string local_name;  // empty: nothing written
  } cases[] = {
      {device_name, ZQ_NETSDK_EVENT_DOWNLOAD_ENDED, "音乐 テスト.mp3"},
      {"\xFF\xFE.mp3", ZQ_NETSDK_EVENT_DOWNLOAD_FAILED, ""},
  };
  // The test does not create this folder: reading from it and listing it below rely on the
  // download having made it.
  const std::string target = folder + "/下载";
  for (const auto& c : cases) {
    from = rec.count();
    // Both cases start with 0; a name that cannot be converted shows only in the event that
    // follows.
    ASSERT_EQ(ZQ_NETSDK_IPC_GetFileByName(h, 1, c.device_name.c_str(), target.c_str()), 0);
    EXPECT_TRUE(rec.WaitEvent(h, c.event, nullptr, 5000, from)) << c.local_name;
    if (c.local_name.empty()) continue;
    std::string got;
    ASSERT_TRUE(zq::ReadWholeFile(target + "/" + c.local_name, &got));
    EXPECT_EQ(got, data);
  }
  // One entry in all: the failed download left neither a file nor a part of one. The empty braces
  // stand for the end iterator.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target), {}), 1);
  std::filesystem::remove_all(folder);
}

// Position of the first event of that type of the login from index from; -1: none.
int IndexOf(Recorder& rec, int h, int type, size_t from) {
  // Positions count from the start of the whole record, not from the given index, so the results
  // of two calls can be compared to see which event came first.
  std::vector<Delivery> all = rec.all();
  for (size_t i = from; i < all.size(); ++i)
    if (!all[i].aux && all[i].handle == h && all[i].code == type) return static_cast<int>(i);
  return -1;
}

TEST(NetSdkTransfer, CutByAPowerLossNothingHalfIsKept) {
  Recorder rec;
  devsim::Options o = devsim_test::LoopbackOptions(1);
  // Set before the simulator starts, and in force for the whole test: the three uploads and the
  // download at the end all run under it.
  o.cut_transfer_after = 200;
  auto sim = devsim_test::StartSim(o);
  ASSERT_TRUE(sim);
  ZQ_NETSDK_IPC_SetAutoReconnect(0, 1);
  int h = LoginTo(*sim, 0);
  ASSERT_GT(h, 0);
  // The first CONNECTED has to be on record before the loop takes its positions, or it could pass
  // for the reconnection awaited after the first upload.
  ASSERT_TRUE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_CONNECTED));
  const std::string version = sim->Setup(0).version;
  // The three calls share one signature, so a table of function pointers takes each through the
  // same steps.
  const struct {
    const char* file;
    int (*start)(int, const char*);
  } uploads[] = {{"firmware_CUT.bin", ZQ_NETSDK_IPC_Upgrade},
                 {"cut.mp3", ZQ_NETSDK_IPC_UploadOEMMp3File},
                 {"cut_config.xml", ZQ_NETSDK_IPC_SetConfigFile}};
  for (const auto& u : uploads) {
    std::string path = MakeFile(u.file, 200 * 1024);
    size_t from = rec.count();
    ASSERT_EQ(u.start(h, path.c_str()), 0) << u.file;
    // The loss first, then the failure of what it cut short.
    ASSERT_TRUE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_UPLOAD_FAILED, nullptr, 15000, from)) << u.file;
    int lost = IndexOf(rec, h, ZQ_NETSDK_EVENT_DISCONNECTED, from);
    // Checked apart from the order below, because a missing event gives -1, which would also count
    // as earlier.
    EXPECT_GE(lost, 0) << u.file;
    EXPECT_LT(lost, IndexOf(rec, h, ZQ_NETSDK_EVENT_UPLOAD_FAILED, from)) << u.file;
    EXPECT_EQ(IndexOf(rec, h, ZQ_NETSDK_EVENT_UPLOAD_ENDED, from), -1) << u.file;
    // The next upload, and the look at the device after the loop, need the login connected again.
    ASSERT_TRUE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_CONNECTED, nullptr, 15000, from)) << u.file;
  }
  // Back from its restart, the device has taken none of it.
  EXPECT_EQ(sim->Setup(0).version, version);
  // The search is case-sensitive and finds cut.mp3 and cut_config.xml; the firmware is covered by
  // the version compared above.
  for (const std::string& name : sim->FileNames(0)) EXPECT_EQ(name.find("cut"), std::string::npos) << name;

  // A download cut short leaves the earlier file as it was and nothing beside it.
  std::string folder = testing::TempDir() + std::to_string(getpid()) + "_cut";
  ASSERT_TRUE(zq::CreateFolders(folder));
  std::string local = folder + "/config.xml";
  ASSERT_TRUE(zq::WriteFileAtomically(local, "earlier"));
  size_t from = rec.count();
  ASSERT_EQ(ZQ_NETSDK_IPC_GetConfigFile(h, local.c_str()), 0);
  ASSERT_TRUE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_DOWNLOAD_FAILED, nullptr, 15000, from));
  EXPECT_LT(IndexOf(rec, h, ZQ_NETSDK_EVENT_DISCONNECTED, from), IndexOf(rec, h, ZQ_NETSDK_EVENT_DOWNLOAD_FAILED, from));
  std::string text;
  ASSERT_TRUE(zq::ReadWholeFile(local, &text));
  EXPECT_EQ(text, "earlier");
  // Only config.xml itself may be there, so a temporary file left by the download would make this
  // 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
  ZQ_NETSDK_IPC_Logout(h);
}

TEST_F(OneDevice, TransferDownloadThatCannotBeWrittenWholeLeavesNoPart) {
  std::string folder = testing::TempDir() + std::to_string(getpid()) + "_full";
  ASSERT_TRUE(zq::CreateFolders(folder));
  std::string local = folder + "/config.xml";
  ASSERT_TRUE(zq::WriteFileAtomically(local, "earlier"));
  // A disk that fills up: no file of this process may grow past 64 bytes.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ ends the process when a write passes the limit. Ignored, the write fails
  // with an error instead, as it would on a full disk.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again afterwards.
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  size_t from = rec.count();
  // The outcome is kept in a variable because a failing ASSERT would leave the test here, with the
  // limit still in force for the tests that follow.
  bool failed = ZQ_NETSDK_IPC_GetConfigFile(h, local.c_str()) == 0 &&
                rec.WaitEvent(h, ZQ_NETSDK_EVENT_DOWNLOAD_FAILED, nullptr, 10000, from);
  // The limit goes first and the handler second, so the signal's default action is never back
  // while the limit still holds.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_TRUE(failed);
  std::string text;
  ASSERT_TRUE(zq::ReadWholeFile(local, &text));
  EXPECT_EQ(text, "earlier");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

TEST_F(OneDevice, TalkSoundReachesTheDeviceAndASecondTalkerIsRefused) {
  int other = LoginTo(*sim, 0);
  ASSERT_GT(other, 0);
  EXPECT_EQ(ZQ_NETSDK_IPC_StartVoiceCom(h, 0, 1, 0, 0), ZQ_NETSDK_ERR_TALK);  // no talk yet
  ASSERT_EQ(ZQ_NETSDK_IPC_StartTalk(1, ZQ_NETSDK_AUDIO_G711U, 8000, 16, 1), 0);
  EXPECT_EQ(ZQ_NETSDK_IPC_StartTalk(1, ZQ_NETSDK_AUDIO_G711U, 8000, 16, 1), ZQ_NETSDK_ERR_TALK);
  ASSERT_EQ(ZQ_NETSDK_IPC_StartVoiceCom(h, 0, 1, 0, 0), 0);
  ASSERT_TRUE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_TALK_STARTED));
  // Sound passed to InputAudioData goes to the logins added to the talk, so h has to join before
  // any is put in.
  ASSERT_EQ(ZQ_NETSDK_IPC_AddTalk(h), 0);
  // Starting succeeds for the second login too; that the device is taken arrives as an event.
  ASSERT_EQ(ZQ_NETSDK_IPC_StartVoiceCom(other, 0, 1, 0, 0), 0);
  EXPECT_TRUE(rec.WaitEvent(other, ZQ_NETSDK_EVENT_TALK_BUSY));

  // Two bytes a sample: 640 bytes are 320 samples, and 320 / 8000 s is 40 ms. Five such blocks
  // reach the device as 5 * 320 = 1600 bytes of u-law.
  std::vector<char> pcm(640, 0);  // 40 ms of 8 kHz mono
  for (int i = 0; i < 5; ++i) ASSERT_EQ(ZQ_NETSDK_IPC_InputAudioData(ZQ_NETSDK_AUDIO_PCM, pcm.data(), 640), 0);
  // u-law halves the PCM bytes.
  for (int i = 0; i < 100 && sim->TalkBytes(0) < 5 * 320; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The loop above gives up after about 2 s; the exact comparison then catches lost sound as well
  // as sound sent twice.
  EXPECT_EQ(sim->TalkBytes(0), 5u * 320);
  EXPECT_EQ(sim->TalkFormat(0), ZQ_NETSDK_AUDIO_G711U);

  ASSERT_EQ(ZQ_NETSDK_IPC_StopVoiceCom(h), 0);
  EXPECT_TRUE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_TALK_STOPPED));
  ZQ_NETSDK_IPC_InputAudioData(ZQ_NETSDK_AUDIO_PCM, pcm.data(), 640);  // no member left
  // Time for stray sound to arrive, without which an unchanged count would prove little.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(sim->TalkBytes(0), 5u * 320);
  EXPECT_EQ(ZQ_NETSDK_IPC_StopTalk(), 0);
  EXPECT_EQ(ZQ_NETSDK_IPC_InputAudioData(ZQ_NETSDK_AUDIO_PCM, pcm.data(), 640), ZQ_NETSDK_ERR_TALK);
}

// Atomic because the callback adds to it on another thread while the test polls it.
std::atomic<int> g_captured{0};
// A plain variable written by the callback. The test reads it only after StopAudioCapture, and so
// relies on no callback running once that has returned.
std::thread::id g_capture_thread;

TEST(NetSdkTalk, MicrophoneCaptureDeliversPcm) {
  // Captures nothing, so that it converts to a plain function pointer; the counter comes in
  // through user.
  auto fn = [](const char*, int len, void* user) -> int {
    g_capture_thread = std::this_thread::get_id();
    static_cast<std::atomic<int>*>(user)->fetch_add(len);
    return 0;
  };
  ASSERT_EQ(ZQ_NETSDK_IPC_StartAudioCapture(8000, 16, 1, fn, &g_captured), 0);
  EXPECT_EQ(ZQ_NETSDK_IPC_StartAudioCapture(8000, 16, 1, fn, &g_captured), ZQ_NETSDK_ERR_AUDIO);
  for (int i = 0; i < 150 && g_captured.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ZQ_NETSDK_IPC_StopAudioCapture(), 0);
  EXPECT_GT(g_captured.load(), 0);
  EXPECT_NE(g_capture_thread, std::this_thread::get_id());
  // Tried after the stop, so the refusal is due to the 8 bits and not to a capture still running.
  EXPECT_EQ(ZQ_NETSDK_IPC_StartAudioCapture(8000, 8, 1, fn, &g_captured), ZQ_NETSDK_ERR_ARGUMENT);
}

// A device that logs in fine, then sends garbage: the SDK drops the connection
// and reports it; nothing crashes.
TEST(NetSdkBadInput, MalformedDeviceMessagesCloseTheConnection) {
  Recorder rec;
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"wrong magic", std::string(40, 'x')},
      {"oversized length",
       netsdk::proto::EncodeHeader({netsdk::proto::Op::kEvent, netsdk::proto::Op::kKeepAlive, 4, 0, 0,
                                    netsdk::proto::kMaxBody + 1})},
  };
  for (const Case& c : cases) {
    zq::net::Socket listener = zq::net::Socket::Tcp();
    // Port 0 lets the system choose a free port, which is read back below for the login.
    ASSERT_TRUE(listener.Bind(*zq::net::ParseIp("127.0.0.1"), 0));
    ASSERT_TRUE(listener.Listen());
    uint16_t port = listener.LocalEndpoint()->port;
    std::atomic<bool> done{false};
    // Plays the device on its own thread, since Login blocks until it is answered. It uses locals
    // of this loop by reference and must be joined before they go.
    std::thread device([&] {
      zq::net::Socket s = listener.Accept(5000);
      std::string challenge = netsdk::proto::Encode(netsdk::proto::Op::kChallenge, 0, 0, 0, netsdk::proto::NewNonce());
      s.SendAll(challenge.data(), challenge.size());
      char buf[4096];
      // Whatever the SDK sends is taken as a valid login; the digest is not looked at.
      s.Recv(buf, sizeof buf, 2000);
      std::string ok = netsdk::proto::Encode(netsdk::proto::Op::kLoginReply, 0, 0, 0, {});
      s.SendAll(ok.data(), ok.size());
      // Lets the login finish first, so that the garbage meets an established connection.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      s.SendAll(c.bytes.data(), c.bytes.size());
      while (!done) {
        if (s.Recv(buf, sizeof buf, 100) == 0) break;  // the SDK closed
      }
    });
    int h = ZQ_NETSDK_IPC_Login("127.0.0.1", port, "admin", "x", 0);
    // EXPECT and not ASSERT: leaving the test with the thread unjoined would terminate the
    // process.
    EXPECT_GT(h, 0) << c.name;
    EXPECT_TRUE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_DISCONNECTED)) << c.name;
    // Ends the device's loop even if the SDK never closes, so that join returns.
    done = true;
    device.join();
  }
}

TEST(NetSdkBadInput, DeviceWithoutChallengeIsNotLoggedIn) {
  Recorder rec;
  zq::net::Socket listener = zq::net::Socket::Tcp();
  ASSERT_TRUE(listener.Bind(*zq::net::ParseIp("127.0.0.1"), 0));
  ASSERT_TRUE(listener.Listen());
  uint16_t port = listener.LocalEndpoint()->port;
  std::thread device([&] {
    zq::net::Socket s = listener.Accept(5000);
    // Sent at once where a challenge is expected, so Login itself has to return the error.
    std::string junk = "HTTP/1.0 200 OK\r\n\r\n";
    s.SendAll(junk.data(), junk.size());
  });
  EXPECT_EQ(ZQ_NETSDK_IPC_Login("127.0.0.1", port, "admin", "x", 0), ZQ_NETSDK_ERR_PROTOCOL);
  device.join();
}

}  // namespace
