// File transfers whose connection is cut half-way: the SDK reports a failure and
// leaves no partial file behind as if it were complete.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>

#include "netsdk/recorder.h"
#include "outside/netsdk/ZqNetSdkDll.h"
#include "outside/netsdk/protocol.h"
#include "outside/netsdk/wire_io.h"
#include "platform/net.h"
#include "platform/paths.h"

namespace {

namespace proto = netsdk::proto;
using netsdk_test::Recorder;

// A device that logs the SDK in, then hands each message it receives to on_message
// until that returns false; then it closes the connection.
class CuttingDevice {
 public:
  // Port 0 lets the system pick a free port, which is read back into port_ before the thread
  // starts, so port() is valid once the constructor returns. Listening starts before the thread
  // too, so a login can connect even if Accept has not been reached.
  explicit CuttingDevice(std::function<bool(zq::net::Socket&, const proto::Message&)> on_message) {
    listener_ = zq::net::Socket::Tcp();
    EXPECT_TRUE(listener_.Bind(*zq::net::ParseIp("127.0.0.1"), 0));
    EXPECT_TRUE(listener_.Listen());
    port_ = listener_.LocalEndpoint()->port;
    // on_message is copied into the thread's lambda because the parameter ends with the
    // constructor. It runs on this thread, not on the test's.
    thread_ = std::thread([this, on_message] {
      zq::net::Socket s = listener_.Accept(5000);
      Send(s, proto::Encode(proto::Op::kChallenge, 0, 0, 0, proto::NewNonce()));
      proto::MessageReader reader;
      proto::Message m;
      if (!proto::ReadMessage(s, reader, &m, 5000)) return;
      // The login message was read but not checked, so any account gets in. The zero status
      // accepts it.
      Send(s, proto::Encode(proto::Op::kLoginReply, 0, 0, 0, {}));
      while (proto::ReadMessage(s, reader, &m, 10000))
        if (!on_message(s, m)) return;
    });
  }
  // The thread uses listener_, so it must end before the members go. It ends when on_message
  // returns false or a read fails, at the latest after 10 s without a message.
  ~CuttingDevice() { thread_.join(); }
  uint16_t port() const { return port_; }
  static void Send(zq::net::Socket& s, const std::string& bytes) { s.SendAll(bytes.data(), bytes.size()); }

 private:
  zq::net::Socket listener_;
  uint16_t port_ = 0;
  std::thread thread_;
};

TEST(NetSdkCutTransfer, DownloadCutMidAnswerFailsAndWritesNothing) {
  Recorder rec;
  const std::string target = testing::TempDir() + std::to_string(getpid()) + "_cut_config.xml";
  ::unlink(target.c_str());
  CuttingDevice device([](zq::net::Socket& s, const proto::Message& m) {
    if (m.header.op != proto::Op::kFileGet) return true;
    // The answer announces 10000 bytes; 3000 arrive, then the connection goes.
    std::string answer = proto::EncodeResponse(m.header, 0, std::string(10000, 'c'));
    // The header keeps the full length while the body stops at 3000 bytes, so the SDK holds an
    // unfinished message, not a short file.
    CuttingDevice::Send(s, answer.substr(0, proto::kHeaderSize + 3000));
    return false;
  });
  int h = ZQ_NETSDK_IPC_Login("127.0.0.1", device.port(), "admin", "x", 0);
  ASSERT_GT(h, 0);
  // 0 means only that the request was taken; the outcome comes later as an event.
  ASSERT_EQ(ZQ_NETSDK_IPC_GetConfigFile(h, target.c_str()), 0);
  EXPECT_TRUE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_DOWNLOAD_FAILED, nullptr, 30000));
  // A zero wait looks once at what is already recorded, which is why it follows the failure event.
  EXPECT_FALSE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_DOWNLOAD_ENDED, nullptr, 0));
  EXPECT_FALSE(zq::PathExists(target));
  ZQ_NETSDK_IPC_Logout(h);
}

TEST(NetSdkCutTransfer, UploadCutAfterTheFirstChunkFails) {
  Recorder rec;
  const std::string path = testing::TempDir() + std::to_string(getpid()) + "_cut_upload.xml";
  {
    std::ofstream out(path, std::ios::binary);
    // Three chunks of filler plus the tags make more than three chunks, so data is still unsent
    // when the first one triggers the cut.
    out << "<?xml version=\"1.0\"?>\n<CONFIG>" << std::string(3 * proto::kChunkSize, 'u') << "</CONFIG>\n";
  }
  CuttingDevice device([](zq::net::Socket& s, const proto::Message& m) {
    // Accepting the begin message is what makes the SDK go on to send data.
    if (m.header.op == proto::Op::kFileBegin) CuttingDevice::Send(s, proto::EncodeResponse(m.header, 0, {}));
    return m.header.op != proto::Op::kFileData;  // the first chunk arrives; the connection goes
  });
  int h = ZQ_NETSDK_IPC_Login("127.0.0.1", device.port(), "admin", "x", 0);
  ASSERT_GT(h, 0);
  ASSERT_EQ(ZQ_NETSDK_IPC_SetConfigFile(h, path.c_str()), 0);
  EXPECT_TRUE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_UPLOAD_FAILED, nullptr, 30000));
  EXPECT_FALSE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_UPLOAD_ENDED, nullptr, 0));
  ZQ_NETSDK_IPC_Logout(h);
  ::unlink(path.c_str());
}

}  // namespace
