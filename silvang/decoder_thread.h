// The part both decoders share: a worker thread with an input ring of
// encoded frames and an output ring of decoded items for one reader.
//
// Threads: the public calls take m_critical; the rings are made once (by the
// first setup) and live until the destructor, so the decoder thread uses them
// without the lock once set up.
#pragma once

#include <memory>

#include "silvang/ring_buffer.h"
#include "silvang/thread_class.h"

namespace silvang {

class CDecoderThread : public CThreadClass {
 public:
  // ret 0; -1 the reader slot is taken; -2 no output ring.
  int RegisterReader(long streamId, long reader, int* ret);
  // ret 0 (also for a zero stream id or reader); -1 not registered; -2 no output ring.
  int UnregisterReader(long streamId, long reader, int* ret);
  // Frames in the input ring plus the reader's unread output items; 0 without an output ring.
  int GetBufferedCount(long streamId, long reader);
  // Frames in the input ring alone.
  int GetInputCount();
  // The reader's unread output items alone (decoded); 0 without an output ring.
  int GetDecodedCount(long reader);
  COutputRingBuffer* OutputRing() { return m_pOutput.get(); }

 protected:
  struct RingSpec {
    int items;
    const char* name;
    const char* failureLog;  // with %d for the items
  };
  // Makes the missing rings, each with up to tries attempts 10 ms apart. Answers
  // 0, 1 when the output ring is missing, 2 when the input ring is.
  int MakeRings(const RingSpec& input, const RingSpec& output, int tries, bool outputFirst);
  void ResetRings();
  // The class name in log lines ("CMpeg4DecoderCtrl").
  virtual const char* LogName() const = 0;

  std::unique_ptr<CRingBuffer> m_pInput;
  std::unique_ptr<COutputRingBuffer> m_pOutput;
};

}  // namespace silvang
