/*
 * Performs disc reads one at a time and holds the game on an error screen while the drive cannot
 * deliver. Read starts a transfer and waits for the callback to clear a flag; meanwhile
 * WaitForDVDReady polls the drive and, on the main thread, enters HandleErrors. That method
 * suspends the game through m_Services, draws messages with ShowError until the drive and a disc
 * check both report success, and then resumes it. The check's progress is shared with its callback
 * through m_AsyncStatus. SetIsSafeToHandleErrors must have been called with a nonzero value before
 * the screen can appear; until then a disc error leads to the console's menu.
 */
#include "Engine/IO/WiiDVDReader.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Core/Thread.h"
#include "Engine/Math/VXMath.h"
#include "Host/HostOptions.h"
#include "Host/WiiSDK/GX.h"
#include "Host/WiiSDK/GXHost.h"
#include "Host/WiiSDK/OS.h"
#include "Host/WiiSDK/OSHost.h"
#include "Engine/Data/RegistryBool.h"
#include "Host/WiiSDK/VI.h"
#include "Host/WiiSDK/SC.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

namespace
{
// Progress of the disc check: Invalid from its start until the callback answers, then Error or
// Success. The reader begins at Success, as if a check had passed.
enum AsyncStatus
{
    AsyncStatus_Invalid = -1,
    AsyncStatus_Error = 0,
    AsyncStatus_Success = 1
};

// First index of m_Messages, whose size of 5 must match Language_Count. These are not the
// console's own language codes; LanguageOfConsole translates those.
enum Language
{
    Language_English = 0,
    Language_French = 1,
    Language_Spanish = 2,
    Language_Italian = 3,
    Language_German = 4,
    Language_Count = 5
};

// Index into the message tables below, so their entries must keep this order: no disc, wrong disc,
// retry, busy.
enum Error
{
    Error_Invalid = -1,
    Error_NoDisc = 0,
    Error_WrongDisc = 1,
    Error_Retry = 2,
    Error_Busy = 3,
    Error_Count = 4
};

// One per asynchronous read, on the reading thread's stack.
struct ReadDesc
{
    // Stays 1 until the callback has stored the result. The callback writes to this stack object,
    // so Read must not return while a transfer is running.
    std::atomic<int> isReadBlocking;
    long             result;
};

const int kReadPriority = 2;
const unsigned long kFontBufferSize = OS_FONT_SIZE_ANSI;
const int kPenStartX = -200;

// The screen is drawn between the renderer's frames, in the renderer's mode; before the renderer
// exists, in the console's own.
const GXRenderModeObj& ScreenRenderMode()
{
    if (Renderer* pRenderer = Core::GetRenderer())
        return *pRenderer->GetRenderMode();
    return HostGetOptions()->pal ? GXPal528IntDf : GXNtsc480IntDf;
}


// Texts are Latin-1, as the console's ROM font encodes them; the trailing blanks are part of them.
const char* const kItalian[Error_Count] = {
    "Inserisci il\ndisco di Quillmoth.",
    "Inserisci il\ndisco di Quillmoth.",
    "Impossibile leggere il disco. \nPer maggiori informazioni, consulta \nil manuale di istruzioni della \nconsole Wii.",
    "Caricamento"};

const char* const kGerman[Error_Count] = {
    "Bitte schiebe\ndie Quillmoth-Disc ein.",
    "Bitte schiebe\ndie Quillmoth-Disc ein.",
    "Diese Disc kann nicht gelesen werden.\nBitte lies die Wii-Bedienungsanleitung,\num weitere Informationen zu erhalten.",
    "Ladevorgang"};

const char* const kEnglishUS[Error_Count] = {
    "Please insert the\nQuillmoth disc.",
    "Please insert the\nQuillmoth disc.",
    "The Game Disc could not be read.\nRefer to the Wii Operations Manual\nfor details.",
    "Loading"};

// The literals are split after each accented character because a hexadecimal escape takes in as
// many hex digits as follow: without the split, the f after \xE9 in "r\xE9" "f\xE9" "rer" would
// become part of the escape.
const char* const kFrenchUS[Error_Count] = {
    "Veuillez ins\xE9" "rer le\ndisque Quillmoth.",
    "Veuillez ins\xE9" "rer le\ndisque Quillmoth.",
    "Impossible de lire le disque.\nVeuillez vous r\xE9" "f\xE9" "rer au Mode \nd'emploi de la Wii pour plus \nde d\xE9" "tails.",
    "Chargement"};

const char* const kSpanishUS[Error_Count] = {
    "Por favor, inserta el\ndisco Quillmoth.",
    "Por favor, inserta el\ndisco Quillmoth.",
    "No se puede leer el disco.\nConsulta el manual de operaciones \nde la consola Wii para obtener \nm\xE1" "s informaci\xF3" "n.",
    "Cargando"};

const char* const kEnglishOther[Error_Count] = {
    "Please insert the\nQuillmoth Disc.",
    "Please insert the\nQuillmoth Disc.",
    "The Disc could not be read.\nPlease refer to the Wii Operations\nManual for details.",
    "Loading"};

const char* const kFrenchOther[Error_Count] = {
    "Veuillez ins\xE9" "rer le\ndisque Quillmoth.",
    "Veuillez ins\xE9" "rer le\ndisque Quillmoth.",
    "Impossible de lire le disque.\nVeuillez vous r\xE9" "f\xE9" "rer au mode \nd'emploi Wii pour plus de d\xE9" "tails.",
    "Chargement"};

const char* const kSpanishOther[Error_Count] = {
    "Inserta el\ndisco de Quillmoth.",
    "Inserta el\ndisco de Quillmoth.",
    "No se puede leer el disco.\nConsulta el manual de \ninstrucciones de la consola Wii\npara obtener m\xE1" "s informaci\xF3" "n.",
    "Cargando"};

int IsDiscErrorState(int32_t state)
{
    return state == DVD_STATE_NO_DISK || state == DVD_STATE_WRONG_DISK || state == DVD_STATE_RETRY;
}

// A busy drive also makes readers wait, but it is kept out of IsDiscErrorState because being busy
// does not by itself call for the error screen.
int IsDriveWaitState(int32_t state)
{
    return state == DVD_STATE_BUSY || IsDiscErrorState(state);
}

Language LanguageOfConsole()
{
    switch (SCGetLanguage())
    {
    case SC_LANG_GERMAN:
        return Language_German;
    case SC_LANG_FRENCH:
        return Language_French;
    case SC_LANG_SPANISH:
        return Language_Spanish;
    case SC_LANG_ITALIAN:
        return Language_Italian;
    default:
        // A console set to a language without texts here gets English.
        return Language_English;
    }
}

Error ErrorOfState(int32_t state)
{
    switch (state)
    {
    case DVD_STATE_BUSY:
        return Error_Busy;
    case DVD_STATE_WRONG_DISK:
        return Error_WrongDisc;
    case DVD_STATE_RETRY:
        return Error_Retry;
    // The default covers more than the state without a disc: the screen also stays up when a disc
    // check has failed or is still running while the drive reports none of the states above. The
    // player is then asked to insert the disc.
    default:
        return Error_NoDisc;
    }
}
} // namespace

RegistryBool g_DVDReader_AsyncReads("DVDReader", "AsyncReads", true);
RegistryBool g_DVDReader_HandleErrors("DVDReader", "HandleErrors", true);

WiiDVDReader* WiiDVDReader::Instance()
{
    // The reader is built on the first call, which is also when the disc's region is determined;
    // later calls return the same object.
    static WiiDVDReader s_Reader;
    return &s_Reader;
}

WiiDVDReader::WiiDVDReader() : m_CommandBlock(), m_IsSafeToHandleErrors(0), m_AsyncStatus(AsyncStatus_Success), m_Services()
{
    const DVDDiskID* pDiskId = DVDGetCurrentDiskID();
    // The fourth character of the game code is its region letter. Anything but 'P', including an
    // absent disc ID, selects the US texts.
    m_IsDvdUSRegion = (pDiskId == nullptr || pDiskId->gameName[3] != 'P') ? 1 : 0;
    for (int language = 0; language < Language_Count; ++language)
        for (int error = 0; error < Error_Count; ++error)
            m_Messages[language][error] = GetMessageText(m_IsDvdUSRegion, language, error);
    m_LastShown[0] = '\0';
}

const char* WiiDVDReader::GetMessageText(int isUSRegion, int language, int error)
{
    if (error < 0 || error >= Error_Count)
        return "";
    switch (language)
    {
    case Language_French:
        return (isUSRegion ? kFrenchUS : kFrenchOther)[error];
    case Language_Spanish:
        return (isUSRegion ? kSpanishUS : kSpanishOther)[error];
    case Language_Italian:
        return kItalian[error];
    case Language_German:
        return kGerman[error];
    // An unknown language falls back to English, whereas an error out of range gives an empty
    // text. Italian and German have one wording for both regions.
    default:
        return (isUSRegion ? kEnglishUS : kEnglishOther)[error];
    }
}

void WiiDVDReader::SetAsyncReads(int enabled)
{
    g_DVDReader_AsyncReads = enabled != 0;
}

void WiiDVDReader::SetHandleErrorsEnabled(int enabled)
{
    g_DVDReader_HandleErrors = enabled != 0;
}

void WiiDVDReader::SetScreenServices(const DiscErrorScreenServices& services)
{
    // The whole set is replaced, so an entry left null in a later call switches off a service that
    // was set before.
    m_Services = services;
}

void WiiDVDReader::SetIsSafeToHandleErrors(int bIsSafe)
{
    m_IsSafeToHandleErrors = bIsSafe;
}

long WiiDVDReader::Read(DVDFileInfo* pFileInfo, void* pAddress, long length, long offset)
{
    // A setting's read takes no registry lock: a registry load reads its file through here.
    ScopeLock lock(m_ReadLock);
    // The synchronous call holds this thread until the transfer ends, so the error screen is not
    // entered from here.
    if (!g_DVDReader_AsyncReads)
        return DVDReadPrio(pFileInfo, pAddress, (int32_t)length, (int32_t)offset, kReadPriority);

    ReadDesc desc;
    desc.isReadBlocking.store(1);
    desc.result = 0;
    // Must be set before the read starts, because the callback finds this call's descriptor
    // through it and may run at once.
    pFileInfo->cb.userData = &desc;
    if (!DVDReadAsyncPrio(pFileInfo, pAddress, (int32_t)length, (int32_t)offset, DVDASyncReadCallback, kReadPriority))
        return DVD_RESULT_FATAL_ERROR;
    // The acquire load pairs with the release store in DVDASyncReadCallback, so the result is
    // visible once the flag is 0. On the main thread this loop is also where a disc pulled out
    // during a transfer brings up the error screen.
    while (desc.isReadBlocking.load(std::memory_order_acquire))
    {
        WaitForDVDReady();
        OSYieldThread();
    }
    // A failed read is handed back once the drive is usable again, instead of holding the lock
    // (and every other reader) for ever.
    if (desc.result < 0)
    {
        StatusPrintf(SU_Engine, SI_Error, "DVD read of %ld bytes at %ld failed: %ld\n", length, offset, desc.result);
        WaitForDVDReady();
    }
    return desc.result;
}

void WiiDVDReader::DVDASyncReadCallback(int32_t result, DVDFileInfo* pFileInfo)
{
    ReadDesc* pDesc = static_cast<ReadDesc*>(pFileInfo->cb.userData);
    pDesc->result = result;
    // The flag must be cleared last: as soon as it is 0, Read may return and the descriptor on its
    // stack is gone, so pDesc must not be used after this store.
    pDesc->isReadBlocking.store(0, std::memory_order_release);
}

void WiiDVDReader::DVDCheckDiskCallback(int32_t result, DVDCommandBlock*)
{
    // A result of 0 means that the check failed, and any other value counts as success.
    Instance()->m_AsyncStatus.store(result == 0 ? AsyncStatus_Error : AsyncStatus_Success);
}

void WiiDVDReader::WaitForDVDReady()
{
    int32_t state = DVDGetDriveStatus();
    while (IsDriveWaitState(state))
    {
        // Only the main thread may show the screen. Other threads sleep and poll until the drive
        // recovers, which includes the time the main thread spends in HandleErrors.
        if (Thread::IsMainThread())
            HandleErrors();
        else
            Thread::Sleep(1);
        state = DVDGetDriveStatus();
    }
}

void WiiDVDReader::StartDiskCheck()
{
    // Set before the check starts: if the callback ran first, its answer would be overwritten and
    // the check would seem to run for ever.
    m_AsyncStatus.store(AsyncStatus_Invalid);
    DVDCheckDiskAsync(&m_CommandBlock, DVDCheckDiskCallback);
}

void WiiDVDReader::HandleErrors()
{
    VX_ASSERT(Thread::IsMainThread(), "This function should only be called from the main thread");
    if (!g_DVDReader_HandleErrors)
        return;

    int32_t state = DVDGetDriveStatus();
    // A busy drive may be at work or may have lost its disc, so a check decides. Busy with Success
    // starts one and normally returns below while it is pending; if it answers Error, the next
    // call passes the test below and opens the screen. Requiring Success also prevents a second
    // check from using m_CommandBlock while one is running.
    if (state == DVD_STATE_BUSY && m_AsyncStatus.load() == AsyncStatus_Success)
        StartDiskCheck();
    if (!IsDiscErrorState(state) && m_AsyncStatus.load() != AsyncStatus_Error)
        return;

    if (!m_IsSafeToHandleErrors)
    {
        OSReturnToMenu();
        return;
    }

    Language language = LanguageOfConsole();
    // Asked once and kept, so that FinishFrame here and RestartFrame at the end are either both
    // called or both left out.
    int inRenderSafeBlock = m_Services.InRenderSafeBlock != nullptr ? m_Services.InRenderSafeBlock() : 0;
    if (!inRenderSafeBlock && m_Services.FinishFrame != nullptr)
        m_Services.FinishFrame();
    if (m_Services.StopAllForceEffects != nullptr)
        m_Services.StopAllForceEffects();
    if (m_Services.PauseAllSounds != nullptr)
        m_Services.PauseAllSounds(1);
    if (m_Services.PauseAllVideos != nullptr)
        m_Services.PauseAllVideos(1);

    // The allocation scope covers the font buffer alone. If the allocation or OSInitFont fails,
    // pFont is null and ShowError draws nothing with GX, but the wait goes on. The raw pointer is
    // kept apart from pFont so that the buffer is released in that case too.
    void* pFontData;
    {
        AllocationScope scope("Overflow");
        pFontData = VXmalloc(kFontBufferSize, __FILE__, __LINE__);
    }
    OSFontHeader* pFont = static_cast<OSFontHeader*>(pFontData);
    if (pFont != nullptr && !OSInitFont(pFont))
        pFont = nullptr;
    OSTime timerStart = OSGetTime();
    if (m_Services.ProcessInputCallbacks != nullptr)
        m_Services.ProcessInputCallbacks();

    // A pending check keeps the screen up as well, so it closes only when the drive shows no disc
    // error and the latest check has succeeded.
    while (IsDiscErrorState(state) || m_AsyncStatus.load() != AsyncStatus_Success)
    {
        Error error = ErrorOfState(state);
        // Starts another check whenever the last one has answered, so a disc inserted later is
        // noticed without two checks overlapping.
        if (m_AsyncStatus.load() != AsyncStatus_Invalid)
            StartDiskCheck();
        if (error == Error_Busy)
        {
            double seconds = (double)(OSGetTime() - timerStart) / (double)OS_TIMER_CLOCK;
            // The count changes every half second: 3 dots at 0 s, none at 0.5 s, then 1, 2 and 3
            // again at 2 s. Indexing the literal at 3 - dots leaves that many dots: 3 gives the
            // whole "...", 0 its empty end.
            int dots = ((int)floor(2.0 * seconds) + 3) % 4;
            char text[256];
            snprintf(text, sizeof(text), "%s%s", m_Messages[language][error], &"..."[3 - dots]);
            ShowError(pFont, text);
        }
        else
        {
            // Restarted on each frame of the other messages, so the loading text begins with three
            // dots when the drive turns busy.
            timerStart = OSGetTime();
            ShowError(pFont, m_Messages[language][error]);
        }
        if (m_Services.ProcessInputCallbacks != nullptr)
            m_Services.ProcessInputCallbacks();
        // The power button under the screen: the program is leaving.
        if (OSHostIsReturnToMenuRequested())
            break;
        state = DVDGetDriveStatus();
        Thread::Sleep(1);
    }

    // The font is released while its buffer still exists; the memory is freed afterwards.
    OSHostReleaseFont(pFontData);
    VXfree(pFontData);
    // Forgetting the last text lets the next disc error be logged even if its message is the same.
    m_LastShown[0] = '\0';
    if (m_Services.ResetAllVideos != nullptr)
        m_Services.ResetAllVideos();
    if (m_Services.PauseAllVideos != nullptr)
        m_Services.PauseAllVideos(0);
    if (m_Services.PauseAllSounds != nullptr)
        m_Services.PauseAllSounds(0);
    // The game's own frame buffer goes back on show before a new frame is started, so the error
    // picture does not linger while that frame is drawn.
    if (m_Services.ShowGameFrame != nullptr)
        m_Services.ShowGameFrame();
    if (!inRenderSafeBlock && m_Services.RestartFrame != nullptr)
        m_Services.RestartFrame();
}

// The text also goes to the log, once each time it changes.
void WiiDVDReader::ShowError(OSFontHeader* pFontData, const char* pError)
{
    if (m_Services.ShowText != nullptr)
    {
        m_Services.ShowText(pError);
        return;
    }
    if (strcmp(pError, m_LastShown) != 0)
    {
        snprintf(m_LastShown, sizeof(m_LastShown), "%s", pError);
        StatusPrintf(SU_Engine, SI_Error, "Disc error screen: %s\n", pError);
    }
    if (pFontData == nullptr || !GXHostIsReady())
        return;

    BeginRender();
    int x = kPenStartX;
    int y = 0;
    // The loop has no step of its own: line breaks advance pChar by one, and OSGetFontTexture
    // returns the position after the character it has read.
    for (const char* pChar = pError; *pChar != '\0';)
    {
        if (*pChar == '\n')
        {
            y += pFontData->cellHeight;
            x = kPenStartX;
            ++pChar;
            continue;
        }
        if (*pChar == '\r')
        {
            x = kPenStartX;
            ++pChar;
            continue;
        }
        void* pImage = nullptr;
        int xChar = 0, yChar = 0, width = 0;
        pChar = OSGetFontTexture(pChar, &pImage, &xChar, &yChar, &width);
        // A character without an image is skipped and leaves the pen where it was.
        if (pImage == nullptr)
            continue;
        // Loaded for every character because the font is spread over several sheets and the next
        // glyph may lie on another one.
        LoadSheet(pFontData, pImage);
        DrawCell(pFontData, x, y, xChar, yChar);
        x += width;
    }
    EndRender();
}

void WiiDVDReader::BeginRender()
{
    const GXRenderModeObj& mode = ScreenRenderMode();
    // Makes the calling thread the one that issues GX commands, which has to precede the drawing
    // commands below.
    GXSetCurrentGXThread();
    GXSetFog(GX_FOG_NONE, 0.0f, 0.0f, 0.0f, 0.0f, GXColor{0, 0, 0, 255});
    // Takes effect in the copy made by EndRender, which clears the embedded frame buffer to black
    // and the farthest depth, ready for the next frame of the screen.
    GXSetCopyClear(GXColor{0, 0, 0, 255}, 0x00FFFFFF);
    GXInvalidateVtxCache();
    GXInvalidateTexAll();

    GXSetViewport(0.0f, 0.0f, mode.fbWidth, mode.efbHeight, 1.0f, 0.0f);
    Matrix4x4 ortho;
    Math::Ortho(&ortho, 0.0f, mode.fbWidth, 0.0f, mode.efbHeight, 0.0f, -100.0f);
    GXSetProjection(ortho.matrix, GX_ORTHOGRAPHIC);
    Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    GXLoadPosMtxImm(identity, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);

    GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
    // With no colour channels and a single stage set to GX_REPLACE, the texel becomes the pixel
    // colour without any vertex colour.
    GXSetNumChans(0);
    GXSetNumTevStages(1);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    // Colours are added to what is already there. DrawCell draws whole cells while the pen moves
    // by the character's own width, so cells can overlap; a cell's black background adds nothing
    // and does not erase its neighbour.
    GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);

    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    // Both attributes are 16-bit integers without fraction bits: positions in pen units, texture
    // coordinates in texels.
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_S16, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_S16, 0);
}

void WiiDVDReader::LoadSheet(OSFontHeader* pFontData, void* pImage)
{
    GXTexObj texture;
    GXInitTexObj(&texture, pImage, pFontData->sheetWidth, pFontData->sheetHeight, pFontData->sheetFormat, GX_CLAMP,
                 GX_CLAMP, GX_FALSE);
    GXInitTexObjLOD(&texture, GX_LINEAR, GX_LINEAR, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&texture, GX_TEXMAP0);
    // Turns texel coordinates into the 0 to 1 range of the texture: on a sheet 512 wide, texel 48
    // becomes 0.09375. It must be set with each sheet, since it depends on the sheet's size.
    Mtx scale = {{1.0f / pFontData->sheetWidth, 0, 0, 0}, {0, 1.0f / pFontData->sheetHeight, 0, 0}, {0, 0, 1, 0}};
    GXLoadTexMtxImm(scale, GX_TEXMTX0, GX_MTX2x4);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0);
}

void WiiDVDReader::DrawCell(OSFontHeader* pFontData, int x, int y, int xChar, int yChar)
{
    int w = pFontData->cellWidth, h = pFontData->cellHeight;
    // The four corners run round the cell, and each sends its position before its texture
    // coordinate, as the descriptors in BeginRender declare. The number of vertices sent must
    // match the 4 given here.
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    GXPosition3s16((int16_t)x, (int16_t)y, 0);
    GXTexCoord2s16((int16_t)xChar, (int16_t)yChar);
    GXPosition3s16((int16_t)(x + w), (int16_t)y, 0);
    GXTexCoord2s16((int16_t)(xChar + w), (int16_t)yChar);
    GXPosition3s16((int16_t)(x + w), (int16_t)(y + h), 0);
    GXTexCoord2s16((int16_t)(xChar + w), (int16_t)(yChar + h));
    GXPosition3s16((int16_t)x, (int16_t)(y + h), 0);
    GXTexCoord2s16((int16_t)xChar, (int16_t)(yChar + h));
    GXEnd();
}

void WiiDVDReader::EndRender()
{
    // Without the renderer's free buffer the screen goes into the one on show: the picture is still.
    void* pFrameBuffer = m_Services.GetFreeFrameData != nullptr ? m_Services.GetFreeFrameData() : VIGetCurrentFrameBuffer();
    // Without a frame buffer the copy and the switch below are left out, but the drawing is still
    // waited for.
    if (pFrameBuffer != nullptr)
        GXCopyDisp(pFrameBuffer, GX_TRUE);
    // The wait comes after the copy was issued and before the buffer is put on show, so that the
    // display does not get a half-copied picture.
    if (m_Services.WaitForGX != nullptr)
        m_Services.WaitForGX();
    else
        GXDrawDone();
    if (m_Services.PixModeSync != nullptr)
        m_Services.PixModeSync();
    else
        GXPixModeSync();
    if (pFrameBuffer != nullptr)
    {
        VIWaitForRetrace();
        VISetNextFrameBuffer(pFrameBuffer);
        // Makes the choice of buffer take effect at the next retrace.
        VIFlush();
    }
    GXInvalidateVtxCache();
    GXInvalidateTexAll();
    // BeginRender and LoadSheet changed GX state behind the renderer's back. The renderer has to
    // drop what it has cached, or it could leave out settings that it believes are still in force.
    if (m_Services.InvalidateRenderState != nullptr)
        m_Services.InvalidateRenderState();
}
