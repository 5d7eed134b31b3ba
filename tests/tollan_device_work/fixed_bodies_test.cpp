// The exact texts of the fixed-body batch commands.
#include "tollan/device_work/fixed_bodies.h"

#include <gtest/gtest.h>

namespace {

// Pins, character for character, the texts that the batch commands send, including tabs, line ends
// and attribute order. A command number first gives a video type, and that type is then written
// into the body for streams 1 and 2 alike.
TEST(FixedBodies, EncodeTypeForBothStreams) {
  EXPECT_EQ(tollan::VideoTypeOfCommand(32907), "H264");
  // This number gives an empty type, the sign that there is no format to put into a body.
  EXPECT_EQ(tollan::VideoTypeOfCommand(32908), "");
  EXPECT_EQ(tollan::VideoTypeOfCommand(32909), "H265+");
  EXPECT_EQ(tollan::BuildEncodeTypeBody("H265+"),
            "<Encode>\n"
            "\t<EncodeConfig Stream=\"1\" Resolution=\"INVALID\" EncodeFormat=\"H265+\" BitRateControl=\"VBR\" "
            "Initquant=\"100\" BitRate=\"200000\" FrameRate=\"25\" />\n"
            "\t<EncodeConfig Stream=\"2\" Resolution=\"INVALID\" EncodeFormat=\"H265+\" BitRateControl=\"VBR\" "
            "Initquant=\"100\" BitRate=\"200000\" FrameRate=\"25\" />\n"
            "</Encode>\n");
}

TEST(FixedBodies, IoOutputP2PAndDeviceType) {
  EXPECT_EQ(tollan::BuildIoOutputBody(1), "<REQUEST_PARAM ChannelNo=\"0\"Output=\"1\"/>\n");
  EXPECT_EQ(tollan::BuildIoOutputBody(0), "<REQUEST_PARAM ChannelNo=\"0\"Output=\"0\"/>\n");
  EXPECT_EQ(tollan::BuildP2PConfigBody(true), "<P2PConfig Enable=\"1\" Type=\"0\" />\n");
  EXPECT_EQ(tollan::BuildP2PConfigBody(false), "<P2PConfig Enable=\"0\" Type=\"0\" />\n");
  // Flag texts have no line end, unlike the XML bodies above.
  EXPECT_EQ(tollan::OemTypeSetText("ABC"), "SET_OEM_DEVTYPE_FLAG=ABC");
  EXPECT_EQ(tollan::OemTypeClearText(), "DEL_OEM_DEVTYPE_FLAG=");
}

}  // namespace
