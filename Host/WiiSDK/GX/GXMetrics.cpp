// The host has no graphics performance counters; every read-out is zero and the status idle.
#include "Host/WiiSDK/GX.h"

namespace
{
// Each pointer is checked by itself, so a caller may pass null for the counters it does not want.
void Zero(uint32_t* p)
{
    if (p != nullptr)
        *p = 0;
}
} // namespace

// The selection is dropped, since the read-outs are zero whatever was chosen; set, clear and read
// may therefore come in any order.
void GXSetGPMetric(GXPerf0 perf0, GXPerf1 perf1) {}
void GXClearGPMetric(void) {}
void GXReadGPMetric(uint32_t* pCount0, uint32_t* pCount1) { Zero(pCount0); Zero(pCount1); }
void GXSetVCacheMetric(GXVCachePerf attr) {}
void GXClearVCacheMetric(void) {}
void GXReadVCacheMetric(uint32_t* pCheck, uint32_t* pMiss, uint32_t* pStall) { Zero(pCheck); Zero(pMiss); Zero(pStall); }
void GXClearPixMetric(void) {}
void GXReadPixMetric(uint32_t* pTopIn, uint32_t* pTopOut, uint32_t* pBotIn, uint32_t* pBotOut, uint32_t* pClrIn, uint32_t* pCopyClks)
{
    Zero(pTopIn); Zero(pTopOut); Zero(pBotIn); Zero(pBotOut); Zero(pClrIn); Zero(pCopyClks);
}
void GXClearMemMetric(void) {}
void GXReadMemMetric(uint32_t* pCpReq, uint32_t* pTcReq, uint32_t* pCpuRdReq, uint32_t* pCpuWrReq, uint32_t* pDspReq,
                     uint32_t* pIoReq, uint32_t* pViReq, uint32_t* pPeReq, uint32_t* pRfReq, uint32_t* pFiReq)
{
    Zero(pCpReq); Zero(pTcReq); Zero(pCpuRdReq); Zero(pCpuWrReq); Zero(pDspReq);
    Zero(pIoReq); Zero(pViReq); Zero(pPeReq); Zero(pRfReq); Zero(pFiReq);
}
void GXReadXfRasMetric(uint32_t* pXfTop, uint32_t* pXfBot, uint32_t* pSuRdy, uint32_t* pR0Rdy)
{
    Zero(pXfTop); Zero(pXfBot); Zero(pSuRdy); Zero(pR0Rdy);
}
// Both idle flags read 1, so a loop that waits for the processor to go idle ends at its first
// look. The overflow, underflow and breakpoint flags read 0, and null pointers are skipped.
void GXGetGPStatus(GXBool* pOverHi, GXBool* pUnderLow, GXBool* pReadIdle, GXBool* pCmdIdle, GXBool* pBrkpt)
{
    if (pOverHi) *pOverHi = 0;
    if (pUnderLow) *pUnderLow = 0;
    if (pReadIdle) *pReadIdle = 1;
    if (pCmdIdle) *pCmdIdle = 1;
    if (pBrkpt) *pBrkpt = 0;
}
uint32_t GXGetOverflowCount(void) { return 0; }
// No count is kept, so there is nothing to reset and the result matches GXGetOverflowCount.
uint32_t GXResetOverflowCount(void) { return 0; }
