#include "stream_fuzz_one.h"

#include <memory>
#include <vector>

#include "common/stream_frame_tail.h"
#include "silvang/recv_pack_list.h"
#include "silvang/tcp_frame_assembler.h"

namespace silvang_fuzz {

namespace {
void Touch(const uint8_t* frame, int len) {
  if (len < 36 || !FindStreamFrameTail(frame, len, nullptr)) __builtin_trap();
  if (frame[12] != silvang::kPackWhole) __builtin_trap();
}
}  // namespace

// The input is a run of packets, each behind a 2-byte length.
void FuzzPackets(const uint8_t* data, size_t size) {
  static auto* pool = new silvang::CRecvPackList();  // 20 MB: made once
  static std::vector<uint8_t> out(silvang::MAX_VIDEO_INPUT_BUFFER);
  pool->ResetBuffer();
  pool->SetSortMode(size ? data[0] % 3 : 0);
  size_t pos = 1;
  while (pos + 2 <= size) {
    size_t len = data[pos] | (data[pos + 1] << 8);
    pos += 2;
    if (len > size - pos) len = size - pos;
    const uint8_t* p = data + pos;
    pos += len;
    if (silvang::CheckPacket(p, static_cast<int>(len)) != 0) continue;
    if (silvang::ReadPackHeader(p).media == 1) continue;  // audio goes straight to the control
    pool->AddBuffer(p, static_cast<int>(len));
    pool->SortRecvBuffer();
    for (int n; (n = pool->GetBuf(out.data(), static_cast<int>(out.size()))) > 0;) Touch(out.data(), n);
  }
  if (pool->FreeBufferCount() + pool->QueuedCount() > silvang::CRecvPackList::kPackBuffers) __builtin_trap();
}

void FuzzTcp(const uint8_t* data, size_t size) {
  static auto* assembler = new silvang::CTcpFrameAssembler(Touch);
  assembler->Clear();
  // Fed in pieces whose sizes come from the input itself.
  size_t pos = 0;
  while (pos < size) {
    size_t n = 1 + (data[pos] * 13) % 2000;
    if (n > size - pos) n = size - pos;
    assembler->Feed(data + pos, static_cast<int>(n));
    pos += n;
  }
  if (assembler->Buffered() > silvang::CTcpFrameAssembler::kRecvReadLimit) __builtin_trap();
}

}  // namespace silvang_fuzz
