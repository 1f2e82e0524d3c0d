/*
 * Turns a file name into a GFxMovieDef and supplies the allocation, matrix, colour, texture list,
 * image scaling and font mapping helpers around it. CreateMovie opens a file through the installed
 * opener, reads it whole, hands the bytes to GFxParseMovie and then gives the result the external
 * interface, translator and log held at that moment. Set calls therefore have to come before
 * CreateMovie, and without a file opener no movie loads. Definitions added to a GFxFontLib with
 * pin set stay referenced until UnpinAll.
 */
#include "Host/GFx/GFxMovieImpl.h"
#include "Host/GFx/GMemory.h"

#include <string.h>
#include <strings.h>

// Throws instead of returning null, so a constructor never runs on null memory. Blocks come from
// GMemory and have to go back through the matching operator delete.
void* GRefCountBase::operator new(size_t size)
{
    void* p = GMemory::Alloc((unsigned long)size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void GRefCountBase::operator delete(void* pMemory)
{
    GMemory::Free(pMemory);
}

// Computes this * m for column vectors, so m acts on a point first and the old matrix second. The
// product is built in r because each row's old values are needed for all three columns.
GMatrix2D& GMatrix2D::Prepend(const GMatrix2D& m)
{
    GMatrix2D r;
    for (int row = 0; row < 2; ++row)
    {
        r.M_[row][0] = M_[row][0] * m.M_[0][0] + M_[row][1] * m.M_[1][0];
        r.M_[row][1] = M_[row][0] * m.M_[0][1] + M_[row][1] * m.M_[1][1];
        r.M_[row][2] = M_[row][0] * m.M_[0][2] + M_[row][1] * m.M_[1][2] + M_[row][2];
    }
    *this = r;
    return *this;
}

void Cxform::Concatenate(const Cxform& c)
{
    for (int i = 0; i < 4; ++i)
    {
        // The offset is updated before the multiplier because it needs the old one; c is applied
        // first, this second. With multiplier 0.5 and offset 10, and c at 0.5 and 20, the offset
        // becomes 10 + 0.5 * 20 = 20 and the multiplier 0.25.
        M_[i][1] += M_[i][0] * c.M_[i][1];
        M_[i][0] *= c.M_[i][0];
    }
}

GColor Cxform::Transform(const GColor in) const
{
    float channels[4] = {(float)in.GetRed(), (float)in.GetGreen(), (float)in.GetBlue(), (float)in.GetAlpha()};
    unsigned out[4];
    for (int i = 0; i < 4; ++i)
    {
        float v = channels[i] * M_[i][0] + M_[i][1];
        // Clamped before the cast, since a negative float does not fit an unsigned; fractions are
        // cut off, so 127.9 becomes 127.
        out[i] = v <= 0.0f ? 0u : v >= 255.0f ? 255u : (unsigned)v;
    }
    return GColor(out[0], out[1], out[2], out[3]);
}

GTextureImplNode::GTextureImplNode(GTextureImplNode* pHead) : m_pUserData(nullptr), m_NumHandlers(0)
{
    // Links the node in right after pHead. pHead->m_pNext is dereferenced untested, so a head
    // without nodes has to point to itself.
    m_pPrev = pHead;
    m_pNext = pHead->m_pNext;
    pHead->m_pNext->m_pPrev = this;
    pHead->m_pNext = this;
}

void GTextureImplNode::RemoveNode()
{
    // A null m_pNext marks a node already out of the list, so a second call does nothing.
    if (m_pNext == nullptr)
        return;
    m_pPrev->m_pNext = m_pNext;
    m_pNext->m_pPrev = m_pPrev;
    m_pPrev = m_pNext = nullptr;
}

void GTextureImplNode::AddChangeHandler(ChangeHandler* pHandler)
{
    if (m_NumHandlers < MAX_HANDLERS)
        m_pHandlers[m_NumHandlers++] = pHandler;
}

void GTextureImplNode::RemoveChangeHandler(ChangeHandler* pHandler)
{
    for (int i = 0; i < m_NumHandlers; ++i)
        if (m_pHandlers[i] == pHandler)
        {
            // The last handler fills the gap, so removal can change the order in which
            // CallHandlers runs the rest.
            m_pHandlers[i] = m_pHandlers[--m_NumHandlers];
            return;
        }
}

void GTextureImplNode::CallHandlers(ChangeEvent event)
{
    for (int i = 0; i < m_NumHandlers; ++i)
        m_pHandlers[i]->OnChange(GetRenderer(), event);
}

void GRenderer::ResizeImage(unsigned char* pDest, int destWidth, int destHeight, int destPitch, const unsigned char* pSrc,
                            int srcWidth, int srcHeight, int srcPitch, ResizeImageType type)
{
    if (pDest == nullptr || pSrc == nullptr || destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0)
        return;
    int srcBytes = type == ResizeRgbToRgba ? 3 : type == ResizeGray ? 1 : 4;
    int destBytes = type == ResizeGray ? 1 : 4;
    for (int y = 0; y < destHeight; ++y)
        for (int x = 0; x < destWidth; ++x)
        {
            // Maps pixel centres, not corners. Going from 2 texels to 4 pixels, x = 0 gives -0.25,
            // x = 1 gives 0.25 and x = 3 gives 1.25. The first is clamped to texel 0 with weight
            // 0; for the last, x1 stays at 1, so no read leaves the row.
            float fx = ((float)x + 0.5f) * (float)srcWidth / (float)destWidth - 0.5f;
            float fy = ((float)y + 0.5f) * (float)srcHeight / (float)destHeight - 0.5f;
            int   x0 = fx < 0 ? 0 : (int)fx, y0 = fy < 0 ? 0 : (int)fy;
            int   x1 = x0 + 1 < srcWidth ? x0 + 1 : x0, y1 = y0 + 1 < srcHeight ? y0 + 1 : y0;
            float ax = fx - (float)x0, ay = fy - (float)y0;
            if (ax < 0) ax = 0;
            if (ay < 0) ay = 0;
            for (int c = 0; c < destBytes; ++c)
            {
                auto texel = [&](int sx, int sy) -> float {
                    // Reached only for the fourth channel of an RGB source, which becomes opaque
                    // alpha.
                    if (c >= srcBytes)
                        return 255.0f;
                    return (float)pSrc[sy * srcPitch + sx * srcBytes + c];
                };
                float v = (texel(x0, y0) * (1 - ax) + texel(x1, y0) * ax) * (1 - ay) + (texel(x0, y1) * (1 - ax) + texel(x1, y1) * ax) * ay;
                pDest[y * destPitch + x * destBytes + c] = (unsigned char)(v + 0.5f);
            }
        }
}

void GFxLog::LogMessage(GFxLogConstants::LogMessageType type, const char* pFmt, ...)
{
    va_list args;
    va_start(args, pFmt);
    LogMessageVarg(type, pFmt, args);
    va_end(args);
}

struct GFxFontMap::Impl
{
    struct Entry
    {
        std::string  Name, NewName;
        MapFontFlags Flags;
        float        Scale;
    };
    std::vector<Entry> Entries;
};

GFxFontMap::GFxFontMap() : m_pImpl(new Impl) {}
GFxFontMap::~GFxFontMap() { delete m_pImpl; }

bool GFxFontMap::MapFont(const char* pFontName, const char* pNewFontName, MapFontFlags flags, float scaleFactor)
{
    if (pFontName == nullptr || pNewFontName == nullptr)
        return false;
    // The first mapping for a name wins, whatever its case; a second returns false and changes
    // nothing.
    for (Impl::Entry& e : m_pImpl->Entries)
        if (strcasecmp(e.Name.c_str(), pFontName) == 0)
            return false;
    m_pImpl->Entries.push_back(Impl::Entry{pFontName, pNewFontName, flags, scaleFactor});
    return true;
}

// Leaves pFlags and pScale untouched when nothing matches. The result points into the entry's own
// string, so it holds only until the next successful MapFont, which can move the entries, or the
// map's end.
const char* GFxFontMap::GetMapping(const char* pFontName, MapFontFlags* pFlags, float* pScale) const
{
    for (const Impl::Entry& e : m_pImpl->Entries)
        if (pFontName != nullptr && strcasecmp(e.Name.c_str(), pFontName) == 0)
        {
            if (pFlags != nullptr)
                *pFlags = e.Flags;
            if (pScale != nullptr)
                *pScale = e.Scale;
            return e.NewName.c_str();
        }
    return nullptr;
}

int GFxFontMap::GetNumMappings() const { return (int)m_pImpl->Entries.size(); }

struct GFxFontLib::Impl
{
    std::vector<GFxMovieDef*> Movies;   // one reference each
};

GFxFontLib::GFxFontLib() : m_pImpl(new Impl) {}

GFxFontLib::~GFxFontLib()
{
    UnpinAll();
    delete m_pImpl;
}

void GFxFontLib::AddFontsFrom(GFxMovieDef* pMovieDef, bool pin)
{
    if (pMovieDef == nullptr || !pin)
        return;
    pMovieDef->AddRef();
    m_pImpl->Movies.push_back(pMovieDef);
}

int GFxFontLib::GetNumMovies() const { return (int)m_pImpl->Movies.size(); }

void GFxFontLib::UnpinAll()
{
    for (GFxMovieDef* pDef : m_pImpl->Movies)
        pDef->Release();
    m_pImpl->Movies.clear();
}

GFxMovieDef::GFxMovieDef(GFxMovieDefImpl* pImpl) : m_pImpl(pImpl) {}
GFxMovieDef::~GFxMovieDef() { delete m_pImpl; }
// The frame rectangle is in twips, 20 to a pixel: 11000 twips are 550 pixels.
float       GFxMovieDef::GetWidth() const { return (m_pImpl->Frame.Right - m_pImpl->Frame.Left) / 20.0f; }
float       GFxMovieDef::GetHeight() const { return (m_pImpl->Frame.Bottom - m_pImpl->Frame.Top) / 20.0f; }
float       GFxMovieDef::GetFrameRate() const { return m_pImpl->FrameRate; }
// Counts the frames built from the tags, not the FrameCount given in the file header.
unsigned    GFxMovieDef::GetFrameCount() const { return (unsigned)m_pImpl->Root.Frames.size(); }
unsigned    GFxMovieDef::GetVersion() const { return m_pImpl->Version; }
const char* GFxMovieDef::GetFileURL() const { return m_pImpl->Url.c_str(); }

unsigned GFxMovieDef::GetNumImages() const
{
    unsigned n = 0;
    for (const auto& entry : m_pImpl->Characters)
        if (entry.second.CharKind == GFxCharacter::Kind_Bitmap)
            ++n;
    return n;
}

GFxLoader::GFxLoader(GFxFileOpener* pFileOpener, unsigned) : m_pFileOpener(pFileOpener), m_pFontCacheManager(new GFxFontCacheManager)
{
    if (pFileOpener != nullptr)
        pFileOpener->AddRef();
}

GFxLoader::~GFxLoader() {}

namespace
{
// Adds the slot's reference before overwriting it, so setting the object already held cannot bring
// its count to zero in between. A null p empties the slot.
template <class T> void GFxInstall(GPtr<T>& slot, T* p)
{
    if (p != nullptr)
        p->AddRef();
    slot = p;
}
} // namespace

void GFxLoader::SetFileOpener(GFxFileOpener* p) { GFxInstall(m_pFileOpener, p); }
void GFxLoader::SetImageCreator(GFxImageCreator* p) { GFxInstall(m_pImageCreator, p); }
void GFxLoader::SetParseControl(GFxParseControl* p) { GFxInstall(m_pParseControl, p); }
void GFxLoader::SetRenderConfig(GFxRenderConfig* p) { GFxInstall(m_pRenderConfig, p); }
void GFxLoader::SetExternalInterface(GFxExternalInterface* p) { GFxInstall(m_pExternalInterface, p); }
void GFxLoader::SetFontMap(GFxFontMap* p) { GFxInstall(m_pFontMap, p); }
void GFxLoader::SetFontLib(GFxFontLib* p) { GFxInstall(m_pFontLib, p); }
void GFxLoader::SetTranslator(GFxTranslator* p) { GFxInstall(m_pTranslator, p); }
void GFxLoader::SetLog(GFxLog* p) { GFxInstall(m_pLog, p); }

// The reference added here is the caller's to release.
GFxFontCacheManager* GFxLoader::GetFontCacheManager() const
{
    m_pFontCacheManager->AddRef();
    return m_pFontCacheManager;
}

void GFxLoader::UnpinAll()
{
    if (m_pFontLib != nullptr)
        m_pFontLib->UnpinAll();
}

GFxMovieDef* GFxLoader::CreateMovie(const char* pFilename, unsigned)
{
    if (m_pFileOpener == nullptr)
    {
        if (m_pLog != nullptr)
            m_pLog->LogMessage(GFxLogConstants::Log_Error, "GFxLoader::CreateMovie - no file opener for %s\n", pFilename);
        return nullptr;
    }
    GPtr<GFile> pFile = m_pFileOpener->OpenFile(pFilename);
    if (pFile == nullptr || !pFile->IsValid())
    {
        if (m_pLog != nullptr)
            m_pLog->LogMessage(GFxLogConstants::Log_Error, "GFxLoader::CreateMovie - cannot open %s\n", pFilename);
        return nullptr;
    }
    int length = pFile->GetLength();
    // Tested before the buffer is allocated, so its size is positive and bounded.
    if (length <= 0 || length > GFxLimit_FileBytes)
    {
        if (m_pLog != nullptr)
            m_pLog->LogMessage(GFxLogConstants::Log_Error, "GFxLoader::CreateMovie - %s has a length out of range (%d)\n",
                               pFilename, length);
        return nullptr;
    }
    std::vector<unsigned char> data((size_t)length);
    pFile->Seek(0, 0);
    int read = pFile->Read(data.data(), length);
    pFile->Close();
    std::string error;
    // A short read never reaches the parser; it gets its own error text and leaves through the
    // same null test.
    GFxMovieDef* pDef = read == length ? GFxParseMovie(data.data(), data.size(), pFilename, m_pImageCreator, m_pRenderConfig, &error)
                                       : nullptr;
    if (read != length)
        error = "file shorter than its length";
    if (pDef == nullptr)
    {
        if (m_pLog != nullptr)
            m_pLog->LogMessage(GFxLogConstants::Log_Error, "GFxLoader::CreateMovie - %s refused: %s\n", pFilename, error.c_str());
        return nullptr;
    }
    GFxMovieDefImpl* pImpl = pDef->GetImpl();
    // The definition gets the services installed now; later Set calls on the loader do not reach
    // it.
    GFxInstall(pImpl->pExternalInterface, m_pExternalInterface.GetPtr());
    GFxInstall(pImpl->pTranslator, m_pTranslator.GetPtr());
    GFxInstall(pImpl->pLog, m_pLog.GetPtr());
    return pDef;
}
