/*
 * Checks that the plain records can be copied as bytes and that copying a CDevInfo carries its
 * settings but not what the original owns or has open. Recorders that count their own destruction
 * show who deletes them and when.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <type_traits>

#include "tollan/discovery/device_records.h"

namespace tollan {
namespace {

static_assert(std::is_trivially_copyable_v<IpcSearchStruct>);
static_assert(std::is_trivially_copyable_v<DeviceRowStruct>);
static_assert(std::is_trivially_copyable_v<ExtensionConfigStruct>);

struct CountingRecorder : CRecorderBase {
  explicit CountingRecorder(int* deleted) : deleted_(deleted) {}
  // Runs through the base class pointer held by the record, so the count also proves that deletion
  // reaches the derived type.
  ~CountingRecorder() override { ++*deleted_; }
  int* deleted_;
};

TEST(DeviceRecords, CopyOwnsNothing) {
  int deleted = 0;
  auto* original = new CDevInfo;
  EXPECT_EQ(original->m_nRtspHandle, 0);
  EXPECT_EQ(original->m_row.LoginHandle, 0);
  original->m_nRtspHandle = 5;
  original->m_nPlayerId = 3;
  original->m_nCell = 2;
  original->m_nStream = 1;
  original->m_nPlayMode = 1;
  std::snprintf(original->m_row.Entry.SerialNumber, sizeof(original->m_row.Entry.SerialNumber), "SN1");
  original->m_pRecord = new CountingRecorder(&deleted);
  original->m_pRecordYuv = new CountingRecorder(&deleted);
  STREAM_MEDIA_INFO info{};
  info.sHasVideo = 1;
  original->SetMediaInfo(&info);
  STREAM_MEDIA_INFO* first = original->m_pMediaInfo;
  original->SetMediaInfo(&info);
  EXPECT_EQ(original->m_pMediaInfo, first);  // the same allocation is reused

  auto* copy = new CDevInfo(*original);
  EXPECT_EQ(copy->m_nRtspHandle, 0);
  EXPECT_EQ(copy->m_nPlayerId, 0);
  // Zero would be a valid-looking cell, so the copy must hold -1, unlike the handle and player id,
  // which go to 0.
  EXPECT_EQ(copy->m_nCell, -1);
  EXPECT_EQ(copy->m_nStream, 1);
  EXPECT_EQ(copy->m_nPlayMode, 1);
  EXPECT_STREQ(copy->m_row.Entry.SerialNumber, "SN1");
  EXPECT_EQ(copy->m_pRecord, nullptr);
  EXPECT_EQ(copy->m_pMediaInfo, nullptr);
  delete copy;
  // Had the copy taken the recorder pointers, deleting it would have counted here and the original
  // would later delete them again.
  EXPECT_EQ(deleted, 0);
  EXPECT_EQ(original->m_pMediaInfo->sHasVideo, 1);
  delete original;
  EXPECT_EQ(deleted, 2);
}

}  // namespace
}  // namespace tollan
