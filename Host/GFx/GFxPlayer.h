// The player surface of the Flash UI stand-in: loader, states, movie definitions and views, values.
// A movie is an SWF file (header, zlib body, tags) whose actions are Lua source in a tag of its own;
// see GFxMovieDef.cpp for the tags read and GFxMovieView.cpp for what actions can call.
#pragma once

#include "Host/GFx/GRenderer.h"

#include <stdarg.h>
#include <string>

class GFxMovieView;
class GFxMovieDef;

// A tagged value that keeps a separate field for each kind instead of a union. The getters neither
// check the type nor convert: a value made from 2.5 gives false from GetBool() and an empty string
// from GetString(). Look at GetType() before choosing a getter.
class GFxValue
{
public:
    enum ValueType
    {
        VT_Undefined = 0,
        VT_Null = 1,
        VT_Boolean = 2,
        VT_Number = 3,
        VT_String = 4,
        VT_StringW = 5
    };
    GFxValue() : m_Type(VT_Undefined), m_Bool(false), m_Number(0.0) {}
    // The one-argument constructors are explicit, so a bool, number or string never turns into a
    // GFxValue unnoticed. An int argument is ambiguous between bool and double and does not
    // compile; write 5.0, or go through SetNumber(5).
    explicit GFxValue(bool b) : m_Type(VT_Boolean), m_Bool(b), m_Number(0.0) {}
    explicit GFxValue(double n) : m_Type(VT_Number), m_Bool(false), m_Number(n) {}
    // A null pointer gives an empty string of type VT_String, not VT_Null, and keeps std::string
    // from being built from null.
    explicit GFxValue(const char* s) : m_Type(VT_String), m_Bool(false), m_Number(0.0), m_String(s != nullptr ? s : "") {}

    ValueType   GetType() const { return m_Type; }
    bool        IsUndefined() const { return m_Type == VT_Undefined; }
    bool        GetBool() const { return m_Bool; }
    double      GetNumber() const { return m_Number; }
    // The pointer belongs to m_String, so it holds only until this value is set again, assigned or
    // destroyed. Copy the text to keep it longer.
    const char* GetString() const { return m_String.c_str(); }
    // Wide strings hold UTF-16 units in host order.
    const std::u16string& GetStringW() const { return m_WString; }

    // The setters assign a whole fresh value, so nothing of the previous kind lingers in the other
    // fields: after SetNumber(3) on a string, GetString() is empty.
    void SetUndefined() { *this = GFxValue(); }
    // The reset has to come first, because it also puts m_Type back to VT_Undefined.
    void SetNull() { *this = GFxValue(); m_Type = VT_Null; }
    void SetBoolean(bool b) { *this = GFxValue(b); }
    void SetNumber(double n) { *this = GFxValue(n); }
    // The text is copied into a temporary before the assignment, so passing this value's own
    // GetString() works.
    void SetString(const char* s) { *this = GFxValue(s); }
    void SetStringW(const std::u16string& s) { *this = GFxValue(); m_Type = VT_StringW; m_WString = s; }

private:
    ValueType      m_Type;
    bool           m_Bool;
    double         m_Number;
    std::string    m_String;
    std::u16string m_WString;
};

class GFxKey
{
public:
    enum Code
    {
        VoidSymbol = 0,
        // B to Z count up from A, so they run from 66 to 90 and match the ASCII capitals.
        // Inserting a name in the middle would shift every letter after it.
        A = 65, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z
    };
};

// Type is the only way to tell events apart: the class has no virtual functions, so dynamic_cast
// cannot be used on it. Code given a GFxEvent must check Type before casting to GFxKeyEvent, and
// must take it by reference, since a copy by value would cut off the key fields.
class GFxEvent
{
public:
    enum EventType
    {
        None = 0,
        // The values are written out and skip 4, so they cannot be used as a dense range or table
        // index without a gap.
        MouseMove = 1,
        MouseDown = 2,
        MouseUp = 3,
        KeyDown = 5,
        KeyUp = 6
    };
    explicit GFxEvent(EventType type = None) : Type(type) {}
    EventType Type;
};

class GFxKeyEvent : public GFxEvent
{
public:
    // The type is not checked against the key events. With no arguments the result is a None event
    // with VoidSymbol and zero character codes.
    GFxKeyEvent(EventType type = None, GFxKey::Code code = GFxKey::VoidSymbol, unsigned char ascii = 0, unsigned wchar = 0)
        : GFxEvent(type), KeyCode(code), AsciiCode(ascii), WcharCode(wchar)
    {
    }
    GFxKey::Code  KeyCode;
    unsigned char AsciiCode;
    unsigned      WcharCode;
};

// The file interface the loader reads movies through.
class GFile : public GRefCountBase
{
public:
    virtual const char* GetFilePath() = 0;
    virtual bool        IsValid() = 0;
    virtual bool        IsWritable() = 0;
    // Position, length and seeking each come as an int call and a long long call. The int forms
    // cannot express an offset past 2147483647, so larger files need LTell, LGetLength and LSeek.
    virtual int         Tell() = 0;
    virtual long long   LTell() = 0;
    virtual int         GetLength() = 0;
    virtual long long   LGetLength() = 0;
    virtual int         GetErrorCode() = 0;
    virtual int         Write(const unsigned char* pBuffer, int numBytes) = 0;
    virtual int         Read(unsigned char* pBuffer, int numBytes) = 0;
    virtual int         SkipBytes(int numBytes) = 0;
    virtual int         BytesAvailable() = 0;
    virtual bool        Flush() = 0;
    virtual int         Seek(int offset, int origin) = 0;
    virtual long long   LSeek(long long offset, int origin) = 0;
    virtual bool        ChangeSize(int newSize) = 0;
    virtual int         CopyFromStream(GFile* pStream, int byteSize) = 0;
    virtual bool        Close() = 0;
};

// States installed into the loader.
class GFxState : public GRefCountBase
{
};

class GFxFileOpener : public GFxState
{
public:
    virtual GFile*    OpenFile(const char* pUrl) = 0;
    // Answers -1 for every path, so an opener that has no file times needs to supply only
    // OpenFile.
    virtual long long GetFileModifyTime(const char*) { return -1; }
};

// Keeps one reference to the renderer for its whole life. There is no setter, so the AddRef in the
// constructor and the Release in the destructor stay paired.
class GFxRenderConfig : public GFxState
{
public:
    GFxRenderConfig(GRenderer* pRenderer, unsigned flags = 0) : m_pRenderer(pRenderer), m_Flags(flags)
    {
        // A null renderer is accepted; the destructor makes the same test, so no reference is
        // dropped that was not taken.
        if (pRenderer != nullptr)
            pRenderer->AddRef();
    }
    ~GFxRenderConfig() override
    {
        if (m_pRenderer != nullptr)
            m_pRenderer->Release();
    }
    // Adds no reference. A caller that keeps the renderer beyond the life of this config must take
    // its own.
    GRenderer* GetRenderer() const { return m_pRenderer; }
    unsigned   GetRenderFlags() const { return m_Flags; }

private:
    GRenderer* m_pRenderer;
    unsigned   m_Flags;
};

// An image as the movie uses it: a texture and the size the movie declares for it.
class GImageInfo : public GRefCountBase
{
public:
    // The size is stored as given and never compared with the texture, so a 512x512 texture can
    // stand for an image declared as 256x128. The texture may be null; the image then has a size
    // but nothing to draw from.
    GImageInfo(GTexture* pTexture, int width, int height) : m_pTexture(pTexture), m_Width(width), m_Height(height)
    {
        if (pTexture != nullptr)
            pTexture->AddRef();
    }
    ~GImageInfo() override
    {
        if (m_pTexture != nullptr)
            m_pTexture->Release();
    }
    // Borrowed: it stays valid through this image's own reference, so AddRef it to keep it after
    // the image is released.
    GTexture* GetTexture() const { return m_pTexture; }
    int       GetWidth() const { return m_Width; }
    int       GetHeight() const { return m_Height; }

private:
    GTexture* m_pTexture;
    int       m_Width, m_Height;
};

struct GFxImageFileInfo
{
    GFxImageFileInfo() : TargetWidth(0), TargetHeight(0) {}
    std::string FileName;
    int         TargetWidth, TargetHeight;
};

// A request passed to GFxImageCreator::CreateImage. It holds plain pointers and takes no
// references, so the file info and render config must outlive the call.
struct GFxImageCreateInfo
{
    enum InputType
    {
        Input_None = 0,
        Input_Image = 1,
        Input_File = 2
    };
    // Starts as Input_None with both pointers null; the caller fills in the type and the pointers
    // itself.
    GFxImageCreateInfo() : Type(Input_None), pFileInfo(nullptr), pRenderConfig(nullptr) {}
    InputType               Type;
    const GFxImageFileInfo* pFileInfo;
    GFxRenderConfig*        pRenderConfig;
};

class GFxImageCreator : public GFxState
{
public:
    explicit GFxImageCreator(bool keepImageData = false) : m_KeepImageData(keepImageData) {}
    // A new reference, or null when the image cannot be made.
    virtual GImageInfo* CreateImage(const GFxImageCreateInfo& info) = 0;

private:
    bool m_KeepImageData;
};

class GFxParseControl : public GFxState
{
public:
    explicit GFxParseControl(unsigned flags = 0) : m_Flags(flags) {}
    unsigned GetParseFlags() const { return m_Flags; }

private:
    unsigned m_Flags;
};

// UTF-16 text that a translator can rewrite in place: either replace it with SetString, or size it
// with Resize and write through GetBuffer.
class GFxWStringBuffer
{
public:
    // Keeps the text that fits and fills any growth with zero units: Resize(3) on "ab" leaves a,
    // b, 0 and a length of 3. The length does not shrink to match shorter text written later, so
    // resize to the exact count.
    void                  Resize(size_t length) { m_Text.resize(length); }
    // Write at most GetLength() units. Resize and SetString can move the storage, so fetch the
    // pointer again after either. On an empty buffer it points at the terminator, which must stay
    // zero.
    unsigned short*       GetBuffer() { return reinterpret_cast<unsigned short*>(&m_Text[0]); }
    size_t                GetLength() const { return m_Text.size(); }
    // Copies up to the first zero unit, so the text must be terminated and not null.
    void                  SetString(const char16_t* pText) { m_Text = pText; }
    const std::u16string& Get() const { return m_Text; }

private:
    std::u16string m_Text;
};

class GFxTranslator : public GFxState
{
public:
    // Separate bits to be joined with |: receiving HTML and custom wrapping together is 1 | 4 = 5.
    enum TranslateCaps
    {
        Cap_ReceiveHtml = 1,
        Cap_StripTrailingNewLines = 2,
        Cap_CustomWordWrapping = 4
    };
    // No bits by default, so a translator opts in to each capability by overriding this.
    virtual unsigned GetCaps() const { return 0; }
    // 1 with the replacement in pBuffer; 0 to keep the text.
    virtual int      Translate(GFxWStringBuffer* pBuffer, const unsigned short* pKey) = 0;
};

class GFxLogConstants
{
public:
    enum LogMessageType
    {
        Log_Message = 0,
        Log_Warning = 1,
        Log_Error = 2,
        Log_Action = 3
    };
};

class GFxLog : public GFxState
{
public:
    // The single formatting method a log has to implement. The argument list is used up by reading
    // it once; an implementation that formats twice needs va_copy.
    virtual void LogMessageVarg(GFxLogConstants::LogMessageType type, const char* pFmt, va_list args) = 0;
    virtual bool IsVerboseActionErrors() const { return true; }
    // Not virtual: subclasses customise logging through LogMessageVarg, not by redefining this.
    void         LogMessage(GFxLogConstants::LogMessageType type, const char* pFmt, ...);
};

class GFxExternalInterface : public GFxState
{
public:
    // pArgs is an array of argCount values, so read no further than argCount. The call itself
    // returns nothing; a result goes back through SetExternalInterfaceRetVal on pMovieView.
    virtual void Callback(GFxMovieView* pMovieView, const char* pMethodName, const GFxValue* pArgs, unsigned argCount) = 0;
};

class GFxFontMap : public GFxState
{
public:
    // Italic and bold are bits, and both together make MFF_BoldItalic (1 | 2 = 3). MFF_Original is
    // a bit of its own, so a mask of 3 does not see it.
    enum MapFontFlags
    {
        MFF_Normal = 0,
        MFF_Italic = 1,
        MFF_Bold = 2,
        MFF_BoldItalic = 3,
        MFF_Original = 4
    };
    GFxFontMap();
    ~GFxFontMap() override;
    bool MapFont(const char* pFontName, const char* pNewFontName, MapFontFlags flags = MFF_Original, float scaleFactor = 1.0f);
    // The font a name is mapped to, or null.
    const char* GetMapping(const char* pFontName, MapFontFlags* pFlags = nullptr, float* pScale = nullptr) const;
    int         GetNumMappings() const;

private:
    // Only declared here, which keeps the storage out of this header. Code that creates or deletes
    // an Impl must therefore sit where the full type is known.
    struct Impl;
    Impl* m_pImpl;
};

class GFxFontLib : public GFxState
{
public:
    GFxFontLib();
    ~GFxFontLib() override;
    // Pins the movie while the library lives, when pin is set.
    void AddFontsFrom(GFxMovieDef* pMovieDef, bool pin = true);
    int  GetNumMovies() const;
    void UnpinAll();

private:
    struct Impl;
    Impl* m_pImpl;
};

// Holds the glyph cache settings; the setters only record values, and the getters hand them back.
class GFxFontCacheManager : public GRefCountBase
{
public:
    struct TextureConfig
    {
        // The defaults describe one 1024x1024 texture. Start from these, or from
        // GetTextureConfig(), and change single fields, because SetTextureConfig replaces the
        // whole set.
        TextureConfig() : TextureWidth(1024), TextureHeight(1024), MaxNumTextures(1), MaxSlotHeight(48), SlotPadding(2),
                          TexUpdWidth(256), TexUpdHeight(512) {}
        unsigned TextureWidth, TextureHeight, MaxNumTextures, MaxSlotHeight, SlotPadding, TexUpdWidth, TexUpdHeight;
    };
    GFxFontCacheManager() : m_DynamicCache(true), m_MaxRasterScale(1.0f) {}
    void                 SetTextureConfig(const TextureConfig& config) { m_Config = config; }
    // Refers to the stored settings, so a later SetTextureConfig shows through it. Copy the struct
    // before editing it.
    const TextureConfig& GetTextureConfig() const { return m_Config; }
    void                 EnableDynamicCache(bool enable) { m_DynamicCache = enable; }
    bool                 IsDynamicCacheEnabled() const { return m_DynamicCache; }
    void                 SetMaxRasterScale(float scale) { m_MaxRasterScale = scale; }
    float                GetMaxRasterScale() const { return m_MaxRasterScale; }

private:
    TextureConfig m_Config;
    bool          m_DynamicCache;
    float         m_MaxRasterScale;
};

// Declared at file level, unlike the nested Impl types, so that code outside GFxMovieDef can name
// what GetImpl() returns.
struct GFxMovieDefImpl;

class GFxMovieDef : public GRefCountBase
{
public:
    explicit GFxMovieDef(GFxMovieDefImpl* pImpl);
    ~GFxMovieDef() override;

    // A new view; initFirstFrame runs the first frame's tags and actions at once.
    GFxMovieView* CreateInstance(bool initFirstFrame = true);
    float         GetWidth() const;
    float         GetHeight() const;
    float         GetFrameRate() const;
    unsigned      GetFrameCount() const;
    unsigned      GetVersion() const;
    const char*   GetFileURL() const;
    unsigned      GetNumImages() const;
    GFxMovieDefImpl* GetImpl() const { return m_pImpl; }

private:
    GFxMovieDefImpl* m_pImpl;
};

struct GFxMovieRoot;

// One running instance of a movie definition. Playback state belongs to the view, so several views
// can come from one definition through CreateInstance.
class GFxMovieView : public GRefCountBase
{
public:
    enum SetVarType
    {
        SV_Normal = 0,
        SV_Sticky = 1,
        SV_Permanent = 2
    };
    explicit GFxMovieView(GFxMovieDef* pDef);
    ~GFxMovieView() override;

    // Borrowed from the view's own reference; take another to use the definition after the view is
    // gone.
    GFxMovieDef* GetMovieDef() const { return m_pDef; }
    // The flag records that a viewport was supplied, which the contents of m_Viewport alone could
    // not tell.
    void         SetViewport(const GViewport& viewport) { m_Viewport = viewport; m_HasViewport = true; }
    void         HandleEvent(const GFxEvent& event);
    void         NotifyMouseState(float x, float y, int buttons);
    void         Advance(float deltaSeconds, unsigned frameCatchUpCount = 2);
    void         Display();
    void         Restart();
    void         GotoFrame(unsigned frameIndex);
    bool         GotoLabeledFrame(const char* pLabel, int offset = 0);
    unsigned     GetCurrentFrame() const;
    // pArgs must hold at least numArgs values.
    bool         Invoke(const char* pMethodName, GFxValue* pResult, const GFxValue* pArgs, unsigned numArgs);
    bool         SetVariable(const char* pPathToVar, const GFxValue& value, SetVarType setType = SV_Sticky);
    bool         GetVariable(GFxValue* pValue, const char* pPathToVar) const;
    void         EnableMouseSupport(bool enable) { m_MouseSupport = enable; }
    bool         IsMouseSupportEnabled() const { return m_MouseSupport; }
    void         SetExternalInterfaceRetVal(const GFxValue& value);
    // The text shown by the named edit text (dotted instance path from the root), or null.
    const char*  GetText(const char* pPath) const;
    // How many actions were refused (errors, runaway loops, memory) since the view was made.
    unsigned     GetNumRefusedActions() const;

    GFxMovieRoot* GetRoot() const { return m_pRoot; }

private:
    GFxMovieDef*  m_pDef;    // one reference
    GFxMovieRoot* m_pRoot;
    GViewport     m_Viewport;
    bool          m_HasViewport;
    bool          m_MouseSupport;
};

// Loader flags of CreateMovie.
enum
{
    // An unscoped enum, so the flag passes as CreateMovie's unsigned loadFlags without a cast. It
    // is not set by default.
    GFxLoader_LoadWaitCompletion = 0x10
};

// Collects the states that movies are loaded with. The members hold them through GPtr, while the
// inline getters return plain pointers; GetFontCacheManager and CreateMovie differ in handing out
// a new reference, which the caller must release.
class GFxLoader
{
public:
    explicit GFxLoader(GFxFileOpener* pFileOpener = nullptr, unsigned loadConstants = 0);
    ~GFxLoader();

    void SetFileOpener(GFxFileOpener* p);
    void SetImageCreator(GFxImageCreator* p);
    void SetParseControl(GFxParseControl* p);
    void SetRenderConfig(GFxRenderConfig* p);
    void SetExternalInterface(GFxExternalInterface* p);
    void SetFontMap(GFxFontMap* p);
    void SetFontLib(GFxFontLib* p);
    void SetTranslator(GFxTranslator* p);
    void SetLog(GFxLog* p);

    GFxFileOpener*        GetFileOpener() const { return m_pFileOpener; }
    GFxImageCreator*      GetImageCreator() const { return m_pImageCreator; }
    GFxRenderConfig*      GetRenderConfig() const { return m_pRenderConfig; }
    GFxExternalInterface* GetExternalInterface() const { return m_pExternalInterface; }
    GFxFontMap*           GetFontMap() const { return m_pFontMap; }
    GFxFontLib*           GetFontLib() const { return m_pFontLib; }
    GFxTranslator*        GetTranslator() const { return m_pTranslator; }
    GFxLog*               GetLog() const { return m_pLog; }
    // A new reference to the font cache manager.
    GFxFontCacheManager*  GetFontCacheManager() const;

    // A new reference, or null (with a log line) when the file cannot be opened or read.
    GFxMovieDef* CreateMovie(const char* pFilename, unsigned loadFlags = 0);
    void         UnpinAll();

private:
    // Copying is ruled out at compile time, so a loader has to be passed by pointer or reference.
    GFxLoader(const GFxLoader&) = delete;
    GFxLoader& operator=(const GFxLoader&) = delete;

    // Members are destroyed in reverse order of declaration: the font cache manager goes first and
    // the file opener last.
    GPtr<GFxFileOpener>        m_pFileOpener;
    GPtr<GFxImageCreator>      m_pImageCreator;
    GPtr<GFxParseControl>      m_pParseControl;
    GPtr<GFxRenderConfig>      m_pRenderConfig;
    GPtr<GFxExternalInterface> m_pExternalInterface;
    GPtr<GFxFontMap>           m_pFontMap;
    GPtr<GFxFontLib>           m_pFontLib;
    GPtr<GFxTranslator>        m_pTranslator;
    GPtr<GFxLog>               m_pLog;
    GPtr<GFxFontCacheManager>  m_pFontCacheManager;
};

// Reads an SWF file image into a movie definition; null with the reason in pError (when given) for
// a file that is not one or breaks its own counts. Images are asked of pImageCreator when set.
GFxMovieDef* GFxParseMovie(const unsigned char* pData, size_t size, const char* pUrl, GFxImageCreator* pImageCreator,
                           GFxRenderConfig* pRenderConfig, std::string* pError);
