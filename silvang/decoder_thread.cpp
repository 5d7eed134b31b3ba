/*
 * Makes the two rings around a decoder's worker thread and answers the reader calls from them.
 * MakeRings must have made the output ring before a reader can register. The reader calls and
 * counts take m_critical themselves; MakeRings and ResetRings take no lock here.
 */
#include "silvang/decoder_thread.h"

#include <new>
#include <string>

#include "platform/clock.h"
#include "silvang/debug_log.h"

namespace silvang {

namespace {
template <typename Ring>
bool MakeRing(std::unique_ptr<Ring>& ring, int items, int tries, const char* failureLog, const char* logName,
              const void* self) {
  // A ring that already exists skips the loop and is kept, even when its size differs from items.
  for (int i = 0; i < tries && !ring; ++i) {
    ring.reset(new (std::nothrow) Ring(items));
    // A ring with fewer items than asked for counts as a failure too, and is freed before the next
    // try.
    if (ring && ring->ItemCount() == items) break;
    ring.reset();
    DebugLog((std::string(logName) + "::SetupDecoder").c_str(), "decoder_thread", __LINE__, nullptr, self, failureLog,
             items);
    zq::Sleep(10);
  }
  return ring != nullptr;
}
}  // namespace

int CDecoderThread::MakeRings(const RingSpec& input, const RingSpec& output, int tries, bool outputFirst) {
  bool in = true, out = true;
  if (outputFirst) {
    out = MakeRing(m_pOutput, output.items, tries, output.failureLog, LogName(), this);
    in = out && MakeRing(m_pInput, input.items, tries, input.failureLog, LogName(), this);
  } else {
    in = MakeRing(m_pInput, input.items, tries, input.failureLog, LogName(), this);
    out = in && MakeRing(m_pOutput, output.items, tries, output.failureLog, LogName(), this);
  }
  // The second ring is tried only once the first exists. With the input first, its failure leaves
  // out false as well and answers 1; 2 comes only with outputFirst.
  if (!out) return 1;
  if (!in) return 2;
  m_pInput->SetName(input.name);
  m_pOutput->SetName(output.name);
  return 0;
}

void CDecoderThread::ResetRings() {
  if (m_pInput) m_pInput->Reset();
  if (m_pOutput) m_pOutput->Reset();
}

int CDecoderThread::RegisterReader(long, long reader, int* ret) {
  zq::AutoLock g(m_critical);
  // Any nonzero answer of the ring becomes -1, the only case logged; a missing ring gives -2
  // silently.
  const int r = m_pOutput ? (m_pOutput->RegisterReader(reader) == 0 ? 0 : -1) : -2;
  // The video decoder's line ends with a dot, the audio decoder's without.
  if (r == -1 && std::string(LogName()) == "CMpeg4DecoderCtrl")
    DebugLog("CMpeg4DecoderCtrl::RegisterReader", "decoder_thread", __LINE__, nullptr, this,
             "register reader = 0x%08lx, %ld return ERROR.\n", reader, reader);
  else if (r == -1)
    DebugLog((std::string(LogName()) + "::RegisterReader").c_str(), "decoder_thread", __LINE__, nullptr, this,
             "register reader = 0x%08lx, %ld return ERROR\n", reader, reader);
  if (ret) *ret = r;
  return r;
}

int CDecoderThread::UnregisterReader(long streamId, long reader, int* ret) {
  zq::AutoLock g(m_critical);
  int r = 0;
  if (streamId != 0 && reader != 0) r = m_pOutput ? (m_pOutput->UnregisterReader(reader) == 0 ? 0 : -1) : -2;
  if (ret) *ret = r;
  return r;
}

int CDecoderThread::GetBufferedCount(long, long reader) {
  zq::AutoLock g(m_critical);
  if (!m_pOutput) return 0;
  // Spans both rings: 7 encoded frames and 3 unread decoded items answer 10, where GetDecodedCount
  // answers 3.
  return (m_pInput ? m_pInput->Count() : 0) + m_pOutput->GetCount(reader);
}

int CDecoderThread::GetDecodedCount(long reader) {
  zq::AutoLock g(m_critical);
  return m_pOutput ? m_pOutput->GetCount(reader) : 0;
}

int CDecoderThread::GetInputCount() {
  zq::AutoLock g(m_critical);
  return m_pInput ? m_pInput->Count() : 0;
}

}  // namespace silvang
