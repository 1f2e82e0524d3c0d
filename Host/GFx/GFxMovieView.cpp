// A movie instance: the display list of the root and its sprites, frames advanced at the movie's rate,
// actions run in a Lua state of the view's own, and drawing through the renderer of the loader.
//
// What actions see (all globals of the view's state; variables are plain globals):
//   ExternalInterface.call(name, ...)  -> the program's result, or nil
//   Key.addListener(t) / Key.removeListener(t): t.onKeyDown(code, ascii), t.onKeyUp(code, ascii)
//   Mouse.addListener(t): t.onMouseMove(x, y), t.onMouseDown(x, y), t.onMouseUp(x, y) (stage pixels)
//   gotoAndPlay(frame [, path]), gotoAndStop(frame [, path]), play([path]), stop([path]): frame is a
//     number from 1 or a label; path a dotted instance path from the root
//   setText(path, text), getText(path), setVisible(path, bool), setPosition(path, x, y), setAlpha(path, a)
//   trace(...)
// The state has no files, shell, module loading, precompiled chunks or error trapping. Each entry into
// an action is bounded in instructions and the state in memory; an action past a bound is stopped and
// refused with a log line, and the movie goes on.
#include "Host/GFx/GFxMovieImpl.h"
#include "Host/Lua/Lua.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace
{
// The hook fires once every kGFxHookInterval instructions, so the bound is tested in steps of
// 1000: an action is stopped at the 2000th firing, when 2000000 has been counted down to zero.
const int    kGFxInstructionLimit = 2000000;
const int    kGFxHookInterval = 1000;
// Counted over everything the Lua state holds, its libraries and listener tables included, not per
// action: 8388608 bytes for one view.
const size_t kGFxMemoryLimit = 8u * 1024u * 1024u;
const char*  kGFxRootKey = "gfx.root";

// Declared ahead because an instance holds a display list of further instances.
struct GFxInstance;
// Keyed by depth, so iterating goes from the lowest depth to the highest, which is the drawing
// order. The list owns its instances: erasing an entry destroys the whole subtree under it.
typedef std::map<unsigned, std::unique_ptr<GFxInstance>> GFxDisplayList;

// One placed character, or the root of the movie. It holds what can change while playing; the
// shapes, texts and frames stay in the definition, which the raw pointers here refer to and which
// must outlive the instance.
struct GFxInstance
{
    // Null for the root only. It points into the definition's character map, whose entries do not
    // move, so comparing addresses tells whether two instances show the same character.
    const GFxCharacter* pChar = nullptr;
    unsigned            Depth = 0;
    GMatrix2D           Matrix;
    Cxform              Cx;
    std::string         Name;
    // Zero for an ordinary instance. Otherwise the instance is not drawn but masks the depths
    // above its own up to and including this one.
    unsigned            ClipDepth = 0;
    bool                Visible = true;
    std::string         Text;
    // Set once Text holds a value from an action, the program or the initial text. GFxResolveTexts
    // passes over such an instance, which keeps a text set early from being replaced by the
    // initial one.
    bool                TextSet = false;
    // Sprites: their own timeline.
    const GFxTimeline*  pTimeline = nullptr;
    // Index from zero, while actions count frames from 1.
    unsigned            CurrentFrame = 0;
    bool                Playing = true;
    GFxDisplayList      Children;
    // Edit texts: the glyph cells of the text last drawn, kept while the text and character stay.
    mutable std::string           DrawnText;
    // Compared with pChar to tell whether the cells are still valid, since a move tag may put
    // another character into the same instance. The cache is mutable because drawing takes
    // instances as const.
    mutable const GFxCharacter*   pDrawnChar = nullptr;
    mutable std::vector<int16_t>  TextVertices;
    mutable std::vector<uint16_t> TextIndices;
};
} // namespace

// The private state of one view: the root instance, the Lua state with its counters, and the last
// input seen. The Lua state keeps a raw pointer to this object, both as allocator data and in its
// registry, so the object must stay at its address and outlive the state.
struct GFxMovieRoot
{
    GFxMovieView*    pView = nullptr;
    GFxMovieDefImpl* pDef = nullptr;
    GFxInstance      Root;
    lua_State*       L = nullptr;
    // Bytes now held by the Lua state, kept up to date by GFxLuaAlloc.
    size_t           MemoryUsed = 0;
    bool             MemoryRefused = false;
    int              InstructionsLeft = 0;
    // Count of actions, listener calls and invoked functions that failed to load or were stopped
    // by an error.
    unsigned         Refused = 0;
    // Seconds passed but not yet turned into frames.
    float            TimeAccumulator = 0.0f;
    // The program's answer to the external call in progress; it counts only while HasRetVal is
    // true.
    GFxValue         ExternalRetVal;
    bool             HasRetVal = false;
    float            MouseX = 0.0f, MouseY = 0.0f;
    int              MouseButtons = 0;
    // False until the first mouse report, which makes that report count as a move wherever the
    // pointer is.
    bool             MouseSeen = false;
    int              LastKeyCode = 0, LastAscii = 0;
    // Protected calls now nested in each other. It goes above 1 when an action calls the program
    // and the program invokes a function of the movie from there.
    int              CallDepth = 0;
    std::string           ShownText;   // a variable's text as last read
    // Masks in force while a display list draws, for every nested list at once: each list keeps those
    // above the size it found.
    std::vector<std::pair<unsigned, const GFxInstance*>> MaskStack;

    void Log(const char* pFmt, ...)
    {
        if (pDef->pLog == nullptr)
            return;
        va_list args;
        va_start(args, pFmt);
        pDef->pLog->LogMessageVarg(GFxLogConstants::Log_Error, pFmt, args);
        va_end(args);
    }
};

namespace
{
// Finds the view's state from inside a Lua callback through the pointer GFxOpenSandbox left in the
// registry. Scripts cannot reach that entry, since the debug library is not opened.
GFxMovieRoot* GFxRootOf(lua_State* L)
{
    lua_getfield(L, LUA_REGISTRYINDEX, kGFxRootKey);
    GFxMovieRoot* pRoot = static_cast<GFxMovieRoot*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return pRoot;
}

// Allocator of the Lua state, which does all three jobs Lua asks of it: free, grow and shrink. A
// null return for a nonzero size makes Lua raise a memory error, which ends the running action.
void* GFxLuaAlloc(void* ud, void* ptr, size_t osize, size_t nsize)
{
    GFxMovieRoot* pRoot = static_cast<GFxMovieRoot*>(ud);
    if (nsize == 0)
    {
        free(ptr);
        pRoot->MemoryUsed -= osize;
        return nullptr;
    }
    // Only growth is refused, because Lua expects shrinking a block to succeed. With 8388000 bytes
    // in use, growing a block from 256 to 1024 adds 768 and would pass 8388608, so it is denied.
    if (nsize > osize && pRoot->MemoryUsed + (nsize - osize) > kGFxMemoryLimit)
    {
        pRoot->MemoryRefused = true;
        return nullptr;
    }
    // When realloc fails the old block is still there, so the count is left alone.
    void* p = realloc(ptr, nsize);
    if (p != nullptr)
        pRoot->MemoryUsed = pRoot->MemoryUsed - osize + nsize;
    return p;
}

// Runs every kGFxHookInterval instructions while a protected call is active. The error it raises
// unwinds to the lua_pcall in GFxProtectedCall; actions have no pcall of their own to catch it.
void GFxLuaHook(lua_State* L, lua_Debug*)
{
    GFxMovieRoot* pRoot = GFxRootOf(L);
    pRoot->InstructionsLeft -= kGFxHookInterval;
    if (pRoot->InstructionsLeft <= 0)
        luaL_error(L, "action ran past its instruction bound");
}

void GFxApplyTags(GFxMovieRoot* pRoot, GFxInstance* pSprite, const GFxFrame& frame);

// Ties the instance to a character and rewinds it to the first frame with no children. Matrix,
// colour transform and name are left alone, so a move tag that swaps the character keeps the
// placement.
void GFxInitInstance(GFxInstance* pInst, const GFxCharacter* pChar)
{
    pInst->pChar = pChar;
    pInst->Children.clear();
    pInst->CurrentFrame = 0;
    pInst->Playing = true;
    // Only sprites get a timeline; a null pTimeline is how the other functions recognise an
    // instance that cannot be played.
    pInst->pTimeline = pChar != nullptr && pChar->CharKind == GFxCharacter::Kind_Sprite ? pChar->Sprite.get() : nullptr;
}

// Where GFxApplyTags puts the first-frame actions of sprites it creates. GFxGoto and GFxStartRoot
// point it at a list of their own and put the former value back afterwards; while it is null such
// actions are dropped.
std::vector<std::string>* g_pGFxPendingActions = nullptr;

// Carries out one frame's placements and removals on the sprite's display list, in tag order.
// Actions are only collected here, not run, so no script can change a list while it is being
// walked.
void GFxApplyTags(GFxMovieRoot* pRoot, GFxInstance* pSprite, const GFxFrame& frame)
{
    for (const GFxPlaceTag& tag : frame.Tags)
    {
        if (tag.Remove)
        {
            // Removing at an empty depth does nothing.
            pSprite->Children.erase(tag.Depth);
            continue;
        }
        auto it = pSprite->Children.find(tag.Depth);
        GFxInstance* pInst = it != pSprite->Children.end() ? it->second.get() : nullptr;
        // A new instance is made when the depth is empty, or when a character is placed without
        // the move flag, in which case the old occupant is destroyed with its children.
        if (pInst == nullptr || (tag.HasCharacter && !tag.Move))
        {
            // A move for an empty depth names no character, so there is nothing to create or
            // change.
            if (!tag.HasCharacter)
                continue;
            std::unique_ptr<GFxInstance> pNew(new GFxInstance);
            pInst = pNew.get();
            // Ownership goes to the list, but the instance itself stays where it is, so pInst
            // remains valid below.
            pSprite->Children[tag.Depth] = std::move(pNew);
            pInst->Depth = tag.Depth;
            // Indexing the map adds an empty shape for an id it does not hold, so pChar is not
            // null and such an instance simply draws nothing.
            GFxInitInstance(pInst, &pRoot->pDef->Characters[tag.CharacterId]);
            if (pInst->pTimeline != nullptr && !pInst->pTimeline->Frames.empty())
            {
                // A new sprite shows its first frame at once. The recursion comes before its own
                // actions are collected, so the actions of inner sprites run before those of the
                // sprite holding them.
                GFxApplyTags(pRoot, pInst, pInst->pTimeline->Frames[0]);
                if (g_pGFxPendingActions != nullptr)
                    for (const std::string& action : pInst->pTimeline->Frames[0].Actions)
                        g_pGFxPendingActions->push_back(action);
            }
        }
        else if (tag.HasCharacter && pInst->pChar != &pRoot->pDef->Characters[tag.CharacterId])
            GFxInitInstance(pInst, &pRoot->pDef->Characters[tag.CharacterId]);
        // Each property changes only when the tag carries it: a move with just a matrix leaves
        // colour, name and clip depth as earlier frames set them.
        if (tag.HasMatrix)
            pInst->Matrix = tag.Matrix;
        if (tag.HasCxform)
            pInst->Cx = tag.Cx;
        if (tag.HasName)
            pInst->Name = tag.Name;
        if (tag.HasClipDepth)
            pInst->ClipDepth = tag.ClipDepth;
    }
}

// Walks a dotted path of instance names from the root, returning null as soon as a part is not
// found. For "_root.hud.score" the prefix is dropped, "hud" is looked up among the root's children
// and "score" among the children of "hud". A null or empty path is the root itself.
GFxInstance* GFxFind(GFxMovieRoot* pRoot, const char* pPath)
{
    if (pPath == nullptr || pPath[0] == '\0')
        return &pRoot->Root;
    if (strncmp(pPath, "_root.", 6) == 0)
        pPath += 6;
    GFxInstance* pCurrent = &pRoot->Root;
    std::string  path = pPath;
    size_t       start = 0;
    while (pCurrent != nullptr && start <= path.size())
    {
        size_t      dot = path.find('.', start);
        std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        GFxInstance* pNext = nullptr;
        // Names need not be unique; the match at the lowest depth wins.
        for (auto& child : pCurrent->Children)
            if (child.second->Name == part)
            {
                pNext = child.second.get();
                break;
            }
        pCurrent = pNext;
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return pCurrent;
}

// Runs one chunk or the function on the stack top in the sandbox; false (and a log line) when refused.
bool GFxProtectedCall(GFxMovieRoot* pRoot, int numArgs, int numResults)
{
    lua_State* L = pRoot->L;
    // Only the outermost call sets the budget and the hook. A call nested through the program
    // shares what is left, so an action cannot gain instructions by going out and coming back in.
    bool outer = pRoot->CallDepth == 0;
    if (outer)
    {
        pRoot->InstructionsLeft = kGFxInstructionLimit;
        lua_sethook(L, GFxLuaHook, LUA_MASKCOUNT, kGFxHookInterval);
    }
    ++pRoot->CallDepth;
    // lua_pcall takes the function and its arguments off the stack in either case, leaving the
    // results, or on failure a single error value.
    int result = lua_pcall(L, numArgs, numResults, 0);
    --pRoot->CallDepth;
    // A nested call must leave the hook in place, otherwise the rest of the outer action would run
    // without a bound.
    if (outer)
        lua_sethook(L, nullptr, 0, 0);
    if (result != 0)
    {
        // Null when the action raised something other than a string or number, for example a
        // table.
        const char* pMessage = lua_tostring(L, -1);
        ++pRoot->Refused;
        pRoot->Log("SWF action refused in %s: %s\n", pRoot->pDef->Url.c_str(),
                   result == LUA_ERRMEM ? "out of memory" : (pMessage != nullptr ? pMessage : "error"));
        // Removes the error value, so after a false return the caller has nothing left to pop.
        lua_pop(L, 1);
        pRoot->MemoryRefused = false;
        return false;
    }
    return true;
}

// Compiles and runs one action. Failure at any stage adds to Refused and is logged, and the stack
// ends as it was.
void GFxRunAction(GFxMovieRoot* pRoot, const std::string& source)
{
    lua_State* L = pRoot->L;
    // Lua marks a precompiled chunk by this first byte, and luaL_loadbuffer would accept one, so
    // it has to be caught before loading.
    if (!source.empty() && source[0] == '\033')
    {
        ++pRoot->Refused;
        pRoot->Log("SWF action refused in %s: precompiled chunks are not run\n", pRoot->pDef->Url.c_str());
        return;
    }
    // A load failure is returned rather than raised, which is why this may stand outside the
    // protected call. The leading "=" makes Lua use the name as it is in messages.
    if (luaL_loadbuffer(L, source.data(), source.size(), "=action") != 0)
    {
        ++pRoot->Refused;
        pRoot->Log("SWF action refused in %s: %s\n", pRoot->pDef->Url.c_str(), lua_tostring(L, -1));
        lua_pop(L, 1);
        return;
    }
    GFxProtectedCall(pRoot, 0, 0);
}

// Pushes exactly one value whatever the type, nil for types without a Lua counterpart here, so
// callers can count on the stack height.
void GFxPushValue(lua_State* L, const GFxValue& v)
{
    switch (v.GetType())
    {
    case GFxValue::VT_Boolean: lua_pushboolean(L, v.GetBool() ? 1 : 0); break;
    case GFxValue::VT_Number: lua_pushnumber(L, v.GetNumber()); break;
    case GFxValue::VT_String: lua_pushstring(L, v.GetString()); break;
    case GFxValue::VT_StringW:
    {
        // Narrowed one unit at a time: 0x00E9 becomes the byte E9, while 0x4E2D does not fit and
        // becomes a question mark.
        std::string s;
        for (char16_t c : v.GetStringW())
            s.push_back(c < 256 ? (char)c : '?');
        lua_pushstring(L, s.c_str());
        break;
    }
    default: lua_pushnil(L); break;
    }
}

// The way back from Lua. Nil gives a default value, while tables, functions and other kinds that
// cannot be carried over give one set to null.
GFxValue GFxToValue(lua_State* L, int index)
{
    switch (lua_type(L, index))
    {
    case LUA_TBOOLEAN: return GFxValue(lua_toboolean(L, index) != 0);
    case LUA_TNUMBER: return GFxValue((double)lua_tonumber(L, index));
    case LUA_TSTRING: return GFxValue(lua_tostring(L, index));
    case LUA_TNIL: return GFxValue();
    default:
    {
        GFxValue v;
        v.SetNull();
        return v;
    }
    }
}

// Passes an action's call on to the program. The answer does not come back from Callback itself:
// the program calls SetExternalInterfaceRetVal during it, and the value is picked up here
// afterwards.
int GFxLuaExternalCall(lua_State* L)
{
    GFxMovieRoot* pRoot = GFxRootOf(L);
    const char*   pName = luaL_checkstring(L, 1);
    int           n = lua_gettop(L) - 1;
    // The name is not counted, so this is exactly what the array below holds.
    if (n > 16)
        return luaL_error(L, "ExternalInterface.call takes at most 16 arguments");
    GFxValue args[16];
    for (int i = 0; i < n; ++i)
        args[i] = GFxToValue(L, i + 2);
    // Cleared first, so a value set during an earlier call or outside any call is not taken for
    // this answer.
    pRoot->HasRetVal = false;
    if (pRoot->pDef->pExternalInterface != nullptr)
        pRoot->pDef->pExternalInterface->Callback(pRoot->pView, pName, args, (unsigned)n);
    // Returning no results reads as nil in the action.
    if (!pRoot->HasRetVal)
        return 0;
    pRoot->HasRetVal = false;
    GFxPushValue(L, pRoot->ExternalRetVal);
    return 1;
}

// Appends the table to a list in the registry, which also keeps it from being collected while it
// is registered. The same table added twice is called twice.
int GFxLuaAddListener(lua_State* L, const char* pList)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_getfield(L, LUA_REGISTRYINDEX, pList);
    int n = (int)lua_objlen(L, -1);
    // Bounds the work one event can cause, since each listener may be called with a budget of its
    // own.
    if (n >= 64)
        return luaL_error(L, "too many listeners");
    lua_pushvalue(L, 1);
    // Takes the pushed table off the stack into the first free slot, leaving the list on top.
    lua_rawseti(L, -2, n + 1);
    lua_pop(L, 1);
    return 0;
}

// Takes out the first entry that is this very table. A table that is not in the list is ignored.
int GFxLuaRemoveListener(lua_State* L, const char* pList)
{
    lua_getfield(L, LUA_REGISTRYINDEX, pList);
    int n = (int)lua_objlen(L, -1);
    for (int i = 1; i <= n; ++i)
    {
        lua_rawgeti(L, -1, i);
        // Raw comparison is by identity and runs no metamethod of the script.
        bool same = lua_rawequal(L, -1, 1) != 0;
        lua_pop(L, 1);
        if (same)
        {
            // Later entries move down so the list has no hole and its length stays well defined:
            // removing entry 2 of 4 moves 3 to 2 and 4 to 3, then clears slot 4.
            for (int j = i; j < n; ++j)
            {
                lua_rawgeti(L, -1, j + 1);
                lua_rawseti(L, -2, j);
            }
            lua_pushnil(L);
            lua_rawseti(L, -2, n);
            break;
        }
    }
    lua_pop(L, 1);
    return 0;
}

int GFxLuaKeyAdd(lua_State* L) { return GFxLuaAddListener(L, "gfx.keys"); }
int GFxLuaKeyRemove(lua_State* L) { return GFxLuaRemoveListener(L, "gfx.keys"); }
int GFxLuaMouseAdd(lua_State* L) { return GFxLuaAddListener(L, "gfx.mouse"); }
int GFxLuaMouseRemove(lua_State* L) { return GFxLuaRemoveListener(L, "gfx.mouse"); }
// HandleEvent stores the key before calling the listeners, so inside onKeyDown this is already the
// key being reported.
int GFxLuaKeyGetCode(lua_State* L) { lua_pushnumber(L, GFxRootOf(L)->LastKeyCode); return 1; }
int GFxLuaKeyGetAscii(lua_State* L) { lua_pushnumber(L, GFxRootOf(L)->LastAscii); return 1; }

// Resolves the path argument of an action function; a missing or nil argument means the root. An
// unknown path raises a Lua error, which does not return, so callers use the result without a null
// test.
GFxInstance* GFxCheckTarget(lua_State* L, int index)
{
    GFxMovieRoot* pRoot = GFxRootOf(L);
    const char*   pPath = lua_isnoneornil(L, index) ? "" : luaL_checkstring(L, index);
    GFxInstance*  pInst = GFxFind(pRoot, pPath);
    if (pInst == nullptr)
        luaL_error(L, "no instance '%s'", pPath);
    return pInst;
}

void GFxGoto(GFxMovieRoot* pRoot, GFxInstance* pSprite, unsigned frame, std::vector<std::string>* pActions);

// Moves a sprite to a frame and runs that frame's actions before returning to the caller, all
// within the caller's instruction budget.
int GFxLuaGoto(lua_State* L, bool play)
{
    GFxMovieRoot* pRoot = GFxRootOf(L);
    GFxInstance*  pInst = GFxCheckTarget(L, 2);
    const GFxTimeline* pTimeline = pInst->pTimeline;
    // Shapes and edit texts end here, as they have no timeline.
    if (pTimeline == nullptr || pTimeline->Frames.empty())
        return luaL_error(L, "target has no timeline");
    unsigned frame = 0;
    // The exact type is tested because Lua would also treat a number as a string. So 3 is a frame
    // number, and "3" is a label.
    if (lua_type(L, 1) == LUA_TSTRING)
    {
        auto it = pTimeline->Labels.find(lua_tostring(L, 1));
        if (it == pTimeline->Labels.end())
            return luaL_error(L, "no frame labelled '%s'", lua_tostring(L, 1));
        frame = it->second;
    }
    else
    {
        double number = luaL_checknumber(L, 1);
        // Written as a negation so that a NaN is refused as well. Fractions are cut off below: 2.9
        // selects frame 2, which is index 1.
        if (!(number >= 1.0) || number > (double)pTimeline->Frames.size())
            return luaL_error(L, "frame out of range");
        frame = (unsigned)number - 1;
    }
    std::vector<std::string> actions;
    GFxGoto(pRoot, pInst, frame, &actions);
    // Set before the actions run, so a stop() in the frame reached wins over gotoAndPlay.
    pInst->Playing = play;
    for (const std::string& action : actions)
    {
        if (luaL_loadbuffer(L, action.data(), action.size(), "=action") != 0 || action.empty() || action[0] == '\033')
            return luaL_error(L, "a frame action does not load");
        // Not a protected call: an error in the frame's action also ends the action that asked for
        // the jump, and is counted once by the outer call.
        lua_call(L, 0, 0);
    }
    return 0;
}

int GFxLuaGotoAndPlay(lua_State* L) { return GFxLuaGoto(L, true); }
int GFxLuaGotoAndStop(lua_State* L) { return GFxLuaGoto(L, false); }
// Changes only the flag; frames move in Advance. On an instance without a timeline it has no
// effect.
int GFxLuaPlay(lua_State* L) { GFxCheckTarget(L, 1)->Playing = true; return 0; }
int GFxLuaStop(lua_State* L) { GFxCheckTarget(L, 1)->Playing = false; return 0; }

// Replaces the instance's own text, cut to 1024 bytes. If the edit text names a variable that is
// not nil, the variable is still what gets shown.
int GFxLuaSetText(lua_State* L)
{
    GFxInstance* pInst = GFxCheckTarget(L, 1);
    size_t length = 0;
    const char* pText = luaL_checklstring(L, 2, &length);
    if (length > GFxLimit_TextLength)
        length = GFxLimit_TextLength;
    pInst->Text.assign(pText, length);
    pInst->TextSet = true;
    return 0;
}

// Gives the instance's own text, not the value of a variable it may be showing.
int GFxLuaGetText(lua_State* L)
{
    GFxInstance* pInst = GFxCheckTarget(L, 1);
    lua_pushstring(L, pInst->Text.c_str());
    return 1;
}

int GFxLuaSetVisible(lua_State* L)
{
    // Lua's notion of truth applies: false, nil or a missing argument hides the instance, while 0
    // shows it.
    GFxCheckTarget(L, 1)->Visible = lua_toboolean(L, 2) != 0;
    return 0;
}

// Stage pixels become twips, 20 to the pixel, so x = 10 is stored as 200. The position is relative
// to the parent, scale and rotation are kept, and a later tag carrying a matrix replaces it.
int GFxLuaSetPosition(lua_State* L)
{
    GFxInstance* pInst = GFxCheckTarget(L, 1);
    pInst->Matrix.M_[0][2] = (float)(luaL_checknumber(L, 2) * 20.0);
    pInst->Matrix.M_[1][2] = (float)(luaL_checknumber(L, 3) * 20.0);
    return 0;
}

int GFxLuaSetAlpha(lua_State* L)
{
    GFxInstance* pInst = GFxCheckTarget(L, 1);
    // Only this entry of the alpha row is written, so the colour rows keep their values until a
    // tag brings a new colour transform.
    pInst->Cx.M_[Cxform::A][0] = (float)luaL_checknumber(L, 2);
    return 0;
}

// Joins its arguments with spaces, so trace("hp", 5, true) logs "hp 5 true". Tables and functions
// have no text form here and appear as "nil".
int GFxLuaTrace(lua_State* L)
{
    GFxMovieRoot* pRoot = GFxRootOf(L);
    std::string   line;
    int           n = lua_gettop(L);
    for (int i = 1; i <= n; ++i)
    {
        const char* pText = lua_tostring(L, i);
        if (i > 1)
            line += " ";
        line += pText != nullptr ? pText : (lua_isboolean(L, i) ? (lua_toboolean(L, i) ? "true" : "false") : "nil");
        // Tested after appending, so the argument that passes 1024 characters is still logged
        // whole and the rest are dropped.
        if (line.size() > 1024)
            break;
    }
    // The line goes in as an argument, not as the format, so percent signs in it are harmless.
    if (pRoot->pDef->pLog != nullptr)
        pRoot->pDef->pLog->LogMessage(GFxLogConstants::Log_Action, "%s\n", line.c_str());
    return 0;
}

// Prepares a fresh state: opens the libraries, takes out what actions may not use, then adds the
// movie functions. It must finish before the first action, because the callbacks find their view
// through the registry entry made here.
void GFxOpenSandbox(GFxMovieRoot* pRoot)
{
    lua_State* L = pRoot->L;
    // Library openers are Lua functions and have to be called through the state, each with its
    // library name as argument.
    lua_pushcfunction(L, luaopen_base);
    lua_pushstring(L, "");
    lua_call(L, 1, 0);
    lua_pushcfunction(L, luaopen_table);
    lua_pushstring(L, LUA_TABLIBNAME);
    lua_call(L, 1, 0);
    lua_pushcfunction(L, luaopen_string);
    lua_pushstring(L, LUA_STRLIBNAME);
    lua_call(L, 1, 0);
    lua_pushcfunction(L, luaopen_math);
    lua_pushstring(L, LUA_MATHLIBNAME);
    lua_call(L, 1, 0);
    // Nothing that reaches files, loads code or traps the bounds' errors.
    const char* removed[] = {"dofile", "loadfile", "load", "loadstring", "require", "module", "pcall", "xpcall",
                             "collectgarbage", "getfenv", "setfenv", "newproxy", "gcinfo", "print", nullptr};
    for (int i = 0; removed[i] != nullptr; ++i)
    {
        lua_pushnil(L);
        lua_setglobal(L, removed[i]);
    }
    lua_getglobal(L, "string");
    lua_pushnil(L);
    // string.dump would hand a script the precompiled form of its functions.
    lua_setfield(L, -2, "dump");
    lua_pop(L, 1);
    // coroutine.resume returns errors to its caller instead of passing them on, so like pcall it
    // could swallow the error that ends an action past its bound.
    lua_pushnil(L);
    lua_setglobal(L, "coroutine");

    lua_pushlightuserdata(L, pRoot);
    lua_setfield(L, LUA_REGISTRYINDEX, kGFxRootKey);
    // Listener lists belong to the state, so a restart begins with none registered.
    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, "gfx.keys");
    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, "gfx.mouse");

    // Each function is stored in the table under the name actions use, and setting the global
    // takes the table off the stack.
    lua_newtable(L);
    lua_pushcfunction(L, GFxLuaExternalCall);
    lua_setfield(L, -2, "call");
    lua_setglobal(L, "ExternalInterface");
    lua_newtable(L);
    lua_pushcfunction(L, GFxLuaKeyAdd);
    lua_setfield(L, -2, "addListener");
    lua_pushcfunction(L, GFxLuaKeyRemove);
    lua_setfield(L, -2, "removeListener");
    lua_pushcfunction(L, GFxLuaKeyGetCode);
    lua_setfield(L, -2, "getCode");
    lua_pushcfunction(L, GFxLuaKeyGetAscii);
    lua_setfield(L, -2, "getAscii");
    lua_setglobal(L, "Key");
    lua_newtable(L);
    lua_pushcfunction(L, GFxLuaMouseAdd);
    lua_setfield(L, -2, "addListener");
    lua_pushcfunction(L, GFxLuaMouseRemove);
    lua_setfield(L, -2, "removeListener");
    lua_setglobal(L, "Mouse");
    const luaL_Reg functions[] = {{"gotoAndPlay", GFxLuaGotoAndPlay}, {"gotoAndStop", GFxLuaGotoAndStop},
                                  {"play", GFxLuaPlay},               {"stop", GFxLuaStop},
                                  {"setText", GFxLuaSetText},         {"getText", GFxLuaGetText},
                                  {"setVisible", GFxLuaSetVisible},   {"setPosition", GFxLuaSetPosition},
                                  {"setAlpha", GFxLuaSetAlpha},       {"trace", GFxLuaTrace},
                                  {nullptr, nullptr}};
    for (int i = 0; functions[i].name != nullptr; ++i)
    {
        lua_pushcfunction(L, functions[i].func);
        lua_setglobal(L, functions[i].name);
    }
}

// Brings a sprite to a frame and collects the actions to run there. Frames hold only changes, so
// every frame in between has to be applied, but the actions of the skipped ones are left out. The
// caller makes sure the sprite has a timeline and the index lies within it.
void GFxGoto(GFxMovieRoot* pRoot, GFxInstance* pSprite, unsigned frame, std::vector<std::string>* pActions)
{
    const GFxTimeline* pTimeline = pSprite->pTimeline;
    std::vector<std::string>* pSaved = g_pGFxPendingActions;
    std::vector<std::string>  nested;
    g_pGFxPendingActions = &nested;
    // From frame 3 to 6 the else branch applies 4, 5 and 6; from 3 to 2 the list is emptied and 0,
    // 1 and 2 are applied. Frame 0 always rebuilds, because the forward loop starts after the
    // current frame and would never apply it.
    if (frame < pSprite->CurrentFrame || frame == 0)
    {
        // Backwards: the list is rebuilt from the first frame.
        pSprite->Children.clear();
        for (unsigned f = 0; f <= frame; ++f)
            GFxApplyTags(pRoot, pSprite, pTimeline->Frames[f]);
    }
    else
        for (unsigned f = pSprite->CurrentFrame + 1; f <= frame; ++f)
            GFxApplyTags(pRoot, pSprite, pTimeline->Frames[f]);
    pSprite->CurrentFrame = frame;
    g_pGFxPendingActions = pSaved;
    // Sprites created on the way run their first-frame actions before the target frame runs its
    // own.
    for (const std::string& action : nested)
        pActions->push_back(action);
    for (const std::string& action : pTimeline->Frames[frame].Actions)
        pActions->push_back(action);
}

// Moves a sprite and everything below it on by one frame, collecting actions for the caller to run
// afterwards. A stopped sprite still lets its children play.
void GFxStepSprite(GFxMovieRoot* pRoot, GFxInstance* pSprite, std::vector<std::string>* pActions)
{
    // Children go first, so a sprite placed by this step stays on its first frame until the next
    // one.
    for (auto& child : pSprite->Children)
        if (child.second->pTimeline != nullptr)
            GFxStepSprite(pRoot, child.second.get(), pActions);
    const GFxTimeline* pTimeline = pSprite->pTimeline;
    // A timeline of one frame has nowhere to go; without this test it would be rebuilt and its
    // actions repeated on every step.
    if (pTimeline == nullptr || !pSprite->Playing || pTimeline->Frames.size() <= 1)
        return;
    unsigned next = pSprite->CurrentFrame + 1;
    // The timeline loops: after index 4 of 5 frames comes 0, where GFxGoto rebuilds the list and
    // nested sprites start over.
    if (next >= pTimeline->Frames.size())
        next = 0;
    GFxGoto(pRoot, pSprite, next, pActions);
}

// Calls one method on every listener in the list, giving both numbers as arguments. Listeners may
// leave out methods they do not need.
void GFxCallListeners(GFxMovieRoot* pRoot, const char* pList, const char* pMethod, double a, double b)
{
    lua_State* L = pRoot->L;
    lua_getfield(L, LUA_REGISTRYINDEX, pList);
    // Read once, so a listener that registers more listeners cannot keep the loop going.
    int n = (int)lua_objlen(L, -1);
    for (int i = 1; i <= n; ++i)
    {
        lua_rawgeti(L, -1, i);
        // A slot emptied by a listener removing itself or another during the loop reads as nil and
        // is passed over.
        if (lua_istable(L, -1))
        {
            lua_getfield(L, -1, pMethod);
            if (lua_isfunction(L, -1))
            {
                lua_pushnumber(L, a);
                lua_pushnumber(L, b);
                // Consumes the function and both numbers even when it fails, so one failing
                // listener does not keep the next from being called.
                GFxProtectedCall(pRoot, 2, 0);
            }
            else
                lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

// Looks a text up in the program's translator and returns it unchanged when there is none or it
// has no entry.
std::string GFxTranslate(GFxMovieRoot* pRoot, const std::string& text)
{
    if (pRoot->pDef->pTranslator == nullptr || text.empty())
        return text;
    std::u16string key;
    // Each byte becomes one unit. It is read as unsigned so that bytes above 127 do not turn into
    // large negative values first.
    for (unsigned char c : text)
        key.push_back((char16_t)c);
    GFxWStringBuffer buffer;
    if (!pRoot->pDef->pTranslator->Translate(&buffer, reinterpret_cast<const unsigned short*>(key.c_str())))
        return text;
    std::string out;
    for (char16_t c : buffer.Get())
    {
        if (c == 0)
            break;
        out.push_back(c < 256 ? (char)c : '?');
    }
    return out;
}

// The text an edit text shows: its variable's value when it names one, else its own text. A
// variable's text lives in the root until the next call.
const std::string& GFxShownText(GFxMovieRoot* pRoot, const GFxInstance* pInst)
{
    const GFxEditTextDef& def = pInst->pChar->Text;
    // The variable is read afresh at each call, so a change made by an action shows at the next
    // drawing without any notice.
    if (!def.VariableName.empty() && pRoot->L != nullptr)
    {
        lua_State* L = pRoot->L;
        lua_getglobal(L, def.VariableName.c_str());
        std::string& s = pRoot->ShownText;
        s.clear();
        if (lua_type(L, -1) == LUA_TNUMBER)
        {
            double n = lua_tonumber(L, -1);
            char   buffer[64];
            // Whole numbers are printed in full: 1500000 stays "1500000", where %g would give
            // "1.5e+06". Fractions such as 0.5 take the other branch.
            if (n == floor(n) && fabs(n) < 1e15)
                snprintf(buffer, sizeof(buffer), "%.0f", n);
            else
                snprintf(buffer, sizeof(buffer), "%g", n);
            s = buffer;
        }
        else if (lua_type(L, -1) == LUA_TSTRING)
            s = lua_tostring(L, -1);
        else if (lua_type(L, -1) == LUA_TBOOLEAN)
            s = lua_toboolean(L, -1) ? "true" : "false";
        // Only nil falls back to the instance's own text; a table or function counts as a value
        // and shows as an empty text.
        bool has = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (has)
        {
            if (s.size() > GFxLimit_TextLength)
                s.resize(GFxLimit_TextLength);
            return s;
        }
    }
    return pInst->Text;
}

// Glyphs of a 3x5 block font, one 15-bit pattern a character (rows top-down, 3 bits a row).
unsigned GFxGlyphPattern(char c)
{
    static const struct { char c; unsigned bits; } kGlyphs[] = {
        {'0', 0x7B6F}, {'1', 0x2C97}, {'2', 0x73E7}, {'3', 0x73CF}, {'4', 0x5BC9}, {'5', 0x79CF}, {'6', 0x79EF},
        {'7', 0x7249}, {'8', 0x7BEF}, {'9', 0x7BCF}, {'A', 0x2BED}, {'B', 0x6BAE}, {'C', 0x7927}, {'D', 0x6B6E},
        {'E', 0x79A7}, {'F', 0x79A4}, {'G', 0x796F}, {'H', 0x5BED}, {'I', 0x7497}, {'J', 0x126A}, {'K', 0x5BAD},
        {'L', 0x4927}, {'M', 0x5FED}, {'N', 0x6B6D}, {'O', 0x2B6A}, {'P', 0x6BA4}, {'Q', 0x2B76}, {'R', 0x6BAD},
        {'S', 0x388E}, {'T', 0x7492}, {'U', 0x5B6F}, {'V', 0x5B6A}, {'W', 0x5BFD}, {'X', 0x5AAD}, {'Y', 0x5A92},
        {'Z', 0x72A7}, {':', 0x0410}, {'.', 0x0002}, {'-', 0x01C0}, {'/', 0x12A4}, {'!', 0x2482}, {'?', 0x6282},
        {'$', 0x3E9E}, {'~', 0x0540}, {'|', 0x2492}, {'(', 0x2922}, {')', 0x2252}, {'%', 0x42A1}, {'+', 0x05D0},
    };
    // Small letters share the glyphs of the capitals.
    if (c >= 'a' && c <= 'z')
        c = (char)(c - 'a' + 'A');
    for (const auto& g : kGlyphs)
        if (g.c == c)
            return g.bits;
    // A character without a glyph, such as a space, gives no cells but still takes up its width in
    // GFxDrawText.
    return 0;
}

void GFxSubmitText(GRenderer* pRenderer, const GFxEditTextDef& def, const GMatrix2D& m, const Cxform& cx,
                   const std::vector<int16_t>& v, const std::vector<uint16_t>& idx);

// Builds the text's quads once and submits them again as long as text and character stay the same.
// Matrix, colour transform and colour are applied at submission, so a text can move or fade
// without a rebuild.
void GFxDrawText(GFxMovieRoot* pRoot, GRenderer* pRenderer, const GFxInstance* pInst, const GMatrix2D& m, const Cxform& cx)
{
    const std::string& text = GFxShownText(pRoot, pInst);
    if (text.empty())
        return;
    const GFxEditTextDef& def = pInst->pChar->Text;
    std::vector<int16_t>&  v = pInst->TextVertices;
    std::vector<uint16_t>& idx = pInst->TextIndices;
    // The cells depend on the text and the character's font height, bounds and alignment only.
    if (pInst->pDrawnChar == pInst->pChar && pInst->DrawnText == text)
    {
        GFxSubmitText(pRenderer, def, m, cx, v, idx);
        return;
    }
    pInst->pDrawnChar = pInst->pChar;
    pInst->DrawnText = text;
    // At a font height of 240 a block is 48 twips and a character takes 192: three columns and a
    // blank one. A text of three characters is then 576 wide.
    float cell = (float)def.FontHeight / 5.0f;   // one block of the font
    float advance = cell * 4.0f;
    float width = advance * (float)text.size();
    float x = def.Bounds.Left;
    // With bounds from 0 to 2000 and a width of 576, right alignment starts at 1424 and centring
    // at 712. A text wider than its bounds starts left of them in both cases.
    if (def.Align == 1)
        x = def.Bounds.Right - width;
    else if (def.Align == 2)
        x = (def.Bounds.Left + def.Bounds.Right - width) * 0.5f;
    float y = def.Bounds.Top;
    v.clear();
    idx.clear();
    // A cell, or a run of cells, becomes one quad; one past the vertex format's 16-bit range (huge
    // bounds or font height, a long text) is left out: the conversion would be undefined.
    auto addQuad = [&v, &idx](float x0, float y0, float x1, float y1) {
        // Indices are 16-bit and limit the vertex count. The range test is negated as a whole so
        // that a NaN coordinate fails it too.
        if (v.size() / 2 + 4 > 65535 ||
            !(x0 >= -32768.0f && y0 >= -32768.0f && x1 <= 32767.0f && y1 <= 32767.0f && x1 >= -32768.0f &&
              y1 >= -32768.0f && x0 <= 32767.0f && y0 <= 32767.0f))
            return false;
        uint16_t base = (uint16_t)(v.size() / 2);
        int16_t  quad[8] = {(int16_t)x0, (int16_t)y0, (int16_t)x1, (int16_t)y0, (int16_t)x1, (int16_t)y1, (int16_t)x0, (int16_t)y1};
        v.insert(v.end(), quad, quad + 8);
        // Two triangles over the corners in order round the quad: 0, 1, 2 and 0, 2, 3.
        const uint16_t tri[6] = {base, (uint16_t)(base + 1), (uint16_t)(base + 2), base, (uint16_t)(base + 2), (uint16_t)(base + 3)};
        idx.insert(idx.end(), tri, tri + 6);
        return true;
    };
    for (char c : text)
    {
        unsigned bits = GFxGlyphPattern(c);
        auto     isSet = [bits](int row, int col) { return (bits & (1u << (14 - (row * 3 + col)))) != 0; };
        // Cells side by side in a row make one run; a run with the same run under it in the next rows
        // makes one quad with them.
        unsigned used = 0;
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col)
            {
                // Cells already covered by a quad from a row above are marked in used and must not
                // be drawn again, as they would blend twice in a translucent text.
                if (!isSet(row, col) || (used & (1u << (row * 3 + col))))
                    continue;
                int last = col;
                while (last + 1 < 3 && isSet(row, last + 1))
                    ++last;
                auto sameRun = [&](int r) {
                    for (int k = col; k <= last; ++k)
                        if (!isSet(r, k) || (used & (1u << (r * 3 + k))))
                            return false;
                    // The row below must hold this run and no more: a run of columns 0 and 1 is
                    // not joined with a full row under it, which becomes a quad of its own.
                    return (col == 0 || !isSet(r, col - 1)) && (last == 2 || !isSet(r, last + 1));
                };
                int bottom = row;
                while (bottom + 1 < 5 && sameRun(bottom + 1))
                    ++bottom;
                for (int r = row; r <= bottom; ++r)
                    for (int k = col; k <= last; ++k)
                        used |= 1u << (r * 3 + k);
                // When the joined quad leaves the range, its cells are tried one by one, so the
                // part that fits is still drawn.
                if (!addQuad(x + (float)col * cell, y + (float)row * cell, x + (float)last * cell + cell, y + (float)bottom * cell + cell))
                    for (int r = row; r <= bottom; ++r)
                        for (int k = col; k <= last; ++k)
                            addQuad(x + (float)k * cell, y + (float)r * cell, x + (float)k * cell + cell, y + (float)r * cell + cell);
                // Together with the loop's increment this continues just past the run.
                col = last;
            }
        x += advance;
    }
    GFxSubmitText(pRenderer, def, m, cx, v, idx);
}

void GFxSubmitText(GRenderer* pRenderer, const GFxEditTextDef& def, const GMatrix2D& m, const Cxform& cx,
                   const std::vector<int16_t>& v, const std::vector<uint16_t>& idx)
{
    // A text made up only of characters without glyphs has nothing to submit.
    if (idx.empty())
        return;
    pRenderer->SetMatrix(m);
    pRenderer->SetCxform(cx);
    pRenderer->FillStyleColor(def.Color);
    pRenderer->SetVertexData(v.data(), (int)(v.size() / 2), GRenderer::Vertex_XY16i);
    pRenderer->SetIndexData(idx.data(), (int)idx.size(), GRenderer::Index_16);
    pRenderer->DrawIndexedTriList(0, (int)(v.size() / 2), 0, (int)(idx.size() / 3));
    // Unbound again, because the arrays belong to the instance and may move or be freed once its
    // text changes.
    pRenderer->SetVertexData(nullptr, 0, GRenderer::Vertex_None);
    pRenderer->SetIndexData(nullptr, 0, GRenderer::Index_None);
}

// Draws the fills in order, each as its own triangle list. All share one matrix and colour
// transform, which are therefore set once.
void GFxDrawShape(GFxMovieRoot* pRoot, GRenderer* pRenderer, const GFxShapeDef& shape, const GMatrix2D& m, const Cxform& cx)
{
    pRenderer->SetMatrix(m);
    pRenderer->SetCxform(cx);
    for (const GFxFillMesh& mesh : shape.Fills)
    {
        if (mesh.Bitmap)
        {
            const GFxCharacter& bitmap = pRoot->pDef->Characters[mesh.BitmapId];
            GImageInfo* pImage = bitmap.Bitmap.pImage;
            // Without a usable texture a solid colour fills the area, so the missing image shows
            // in the shape's outline.
            if (pImage == nullptr || pImage->GetTexture() == nullptr)
                pRenderer->FillStyleColor(GColor(255, 0, 255, 255));
            else
            {
                GRenderer::FillTexture fill;
                fill.pTexture = pImage->GetTexture();
                // The fill matrix maps bitmap texels into the shape; the renderer wants the inverse.
                const GMatrix2D& b = mesh.BitmapMatrix;
                float det = b.M_[0][0] * b.M_[1][1] - b.M_[0][1] * b.M_[1][0];
                // A matrix that cannot be inverted gets a divisor of 1, which avoids dividing by
                // zero.
                if (det == 0.0f)
                    det = 1.0f;
                GMatrix2D inv;
                // For a scale of 20 with offset (100, 40) the determinant is 400, the inverse
                // scale 20 / 400 = 0.05 and the offset (-5, -2), so the shape point (100, 40)
                // lands on texel (0, 0).
                inv.M_[0][0] = b.M_[1][1] / det;
                inv.M_[0][1] = -b.M_[0][1] / det;
                inv.M_[1][0] = -b.M_[1][0] / det;
                inv.M_[1][1] = b.M_[0][0] / det;
                // The offset is computed from the four inverted entries above, so they have to be
                // set first.
                inv.M_[0][2] = -(inv.M_[0][0] * b.M_[0][2] + inv.M_[0][1] * b.M_[1][2]);
                inv.M_[1][2] = -(inv.M_[1][0] * b.M_[0][2] + inv.M_[1][1] * b.M_[1][2]);
                fill.TextureMatrix = inv;
                fill.WrapMode = mesh.Clamp ? GRenderer::Wrap_Clamp : GRenderer::Wrap_Repeat;
                pRenderer->FillStyleBitmap(&fill);
            }
        }
        else
            pRenderer->FillStyleColor(mesh.Color);
        int numVertices = (int)(mesh.Vertices.size() / 2);
        pRenderer->SetVertexData(mesh.Vertices.data(), numVertices, GRenderer::Vertex_XY16i);
        pRenderer->SetIndexData(mesh.Indices.data(), (int)mesh.Indices.size(), GRenderer::Index_16);
        pRenderer->DrawIndexedTriList(0, numVertices, 0, (int)(mesh.Indices.size() / 3));
    }
    pRenderer->SetVertexData(nullptr, 0, GRenderer::Vertex_None);
    pRenderer->SetIndexData(nullptr, 0, GRenderer::Index_None);
    pRenderer->FillStyleDisable();
}

// Declared ahead because a sprite's drawing goes back and forth between GFxDrawInstance and
// GFxDrawList.
void GFxDrawList(GFxMovieRoot* pRoot, GRenderer* pRenderer, const GFxDisplayList& list, const GMatrix2D& parent,
                 const Cxform& parentCx, int* pMaskLevel);

// Draws one instance by its kind, placing it within its parent. It reads pChar unchecked, so the
// root itself must not be passed, only its descendants.
void GFxDrawInstance(GFxMovieRoot* pRoot, GRenderer* pRenderer, const GFxInstance* pInst, const GMatrix2D& parent,
                     const Cxform& parentCx, int* pMaskLevel)
{
    // Points pass through the instance's own matrix first and then the parent's.
    GMatrix2D m = parent * pInst->Matrix;
    Cxform    cx = parentCx;
    cx.Concatenate(pInst->Cx);
    switch (pInst->pChar->CharKind)
    {
    case GFxCharacter::Kind_Shape: GFxDrawShape(pRoot, pRenderer, pInst->pChar->Shape, m, cx); break;
    case GFxCharacter::Kind_EditText: GFxDrawText(pRoot, pRenderer, pInst, m, cx); break;
    case GFxCharacter::Kind_Sprite: GFxDrawList(pRoot, pRenderer, pInst->Children, m, cx, pMaskLevel); break;
    // A bitmap is not drawn when placed by itself, only as the fill of a shape.
    default: break;
    }
}

// Draws a list from low to high depth and switches masks on and off along the way. A mask at depth
// 2 with clip depth 5 covers depths 3 to 5 and ends before the first instance at 6 or above.
// pMaskLevel counts the masks in force over all nested lists and is the same on return as on
// entry.
void GFxDrawList(GFxMovieRoot* pRoot, GRenderer* pRenderer, const GFxDisplayList& list, const GMatrix2D& parent,
                 const Cxform& parentCx, int* pMaskLevel)
{
    // Masks in force in this list: their clip depth and instance, above the stack's size on entry.
    std::vector<std::pair<unsigned, const GFxInstance*>>& masks = pRoot->MaskStack;
    // Masks below this index belong to enclosing lists and must stay in force while this one
    // draws.
    const size_t base = masks.size();
    for (const auto& entry : list)
    {
        const GFxInstance* pInst = entry.second.get();
        // Tested before visibility, so a hidden instance still ends the masks it lies beyond.
        while (masks.size() > base && pInst->Depth > masks.back().first)
        {
            // The mask ends: take its level off again.
            if (*pMaskLevel > 1)
            {
                // With other masks still in force the ended one is drawn again to lower its area
                // by one level. The last one needs no redrawing and is simply switched off.
                pRenderer->BeginSubmitMask(GRenderer::Mask_Decrement);
                GFxDrawInstance(pRoot, pRenderer, masks.back().second, parent, parentCx, pMaskLevel);
                pRenderer->EndSubmitMask();
            }
            else
                pRenderer->DisableMask();
            --*pMaskLevel;
            masks.pop_back();
        }
        // A hidden mask is skipped as well, and the instances in its range are then drawn
        // unclipped.
        if (!pInst->Visible)
            continue;
        if (pInst->ClipDepth != 0)
        {
            // The first mask starts from a cleared mask area; one inside another raises the level,
            // so only the overlap of both shows.
            pRenderer->BeginSubmitMask(*pMaskLevel == 0 ? GRenderer::Mask_Clear : GRenderer::Mask_Increment);
            GFxDrawInstance(pRoot, pRenderer, pInst, parent, parentCx, pMaskLevel);
            pRenderer->EndSubmitMask();
            ++*pMaskLevel;
            masks.push_back(std::make_pair(pInst->ClipDepth, pInst));
            continue;
        }
        GFxDrawInstance(pRoot, pRenderer, pInst, parent, parentCx, pMaskLevel);
    }
    // Masks reaching past the last instance end here, innermost first, so the enclosing list gets
    // back the level it had.
    while (masks.size() > base)
    {
        if (*pMaskLevel > 1)
        {
            pRenderer->BeginSubmitMask(GRenderer::Mask_Decrement);
            GFxDrawInstance(pRoot, pRenderer, masks.back().second, parent, parentCx, pMaskLevel);
            pRenderer->EndSubmitMask();
        }
        else
            pRenderer->DisableMask();
        --*pMaskLevel;
        masks.pop_back();
    }
}

// Puts the view at its start with a new Lua state, so variables and listeners of an earlier run
// are gone. With initFirstFrame the first frame is also built and its actions run, which needs a
// root timeline of at least one frame.
void GFxStartRoot(GFxMovieRoot* pRoot, bool initFirstFrame)
{
    if (pRoot->L != nullptr)
        lua_close(pRoot->L);
    // Reset only after lua_close, whose frees are still subtracted from the old count.
    pRoot->MemoryUsed = 0;
    // Null when the state cannot be created; the view then draws but runs no actions, which is why
    // its methods test L.
    pRoot->L = lua_newstate(GFxLuaAlloc, pRoot);
    if (pRoot->L != nullptr)
        GFxOpenSandbox(pRoot);
    pRoot->Root.Children.clear();
    pRoot->Root.pTimeline = &pRoot->pDef->Root;
    pRoot->Root.CurrentFrame = 0;
    pRoot->Root.Playing = true;
    pRoot->TimeAccumulator = 0.0f;
    // The root stands at frame 0 with an empty display list; going to frame 0 later builds it.
    if (!initFirstFrame)
        return;
    std::vector<std::string> actions;
    std::vector<std::string>* pSaved = g_pGFxPendingActions;
    g_pGFxPendingActions = &actions;
    GFxApplyTags(pRoot, &pRoot->Root, pRoot->pDef->Root.Frames[0]);
    g_pGFxPendingActions = pSaved;
    // The root's own actions come after those of the sprites placed in the frame.
    for (const std::string& action : pRoot->pDef->Root.Frames[0].Actions)
        actions.push_back(action);
    // Run only now that the display list is complete, so actions can reach the instances by path.
    if (pRoot->L != nullptr)
        for (const std::string& action : actions)
            GFxRunAction(pRoot, action);
}

// Gives each edit text without a text its translated initial text, through all nested sprites. It
// is called after actions have run, so what they set takes precedence.
void GFxResolveTexts(GFxMovieRoot* pRoot, GFxInstance* pSprite)
{
    for (auto& child : pSprite->Children)
    {
        GFxInstance* pInst = child.second.get();
        if (pInst->pChar->CharKind == GFxCharacter::Kind_EditText && !pInst->TextSet)
        {
            pInst->Text = GFxTranslate(pRoot, pInst->pChar->Text.InitialText);
            pInst->TextSet = true;
        }
        GFxResolveTexts(pRoot, pInst);
    }
}
} // namespace

GFxMovieView::GFxMovieView(GFxMovieDef* pDef) : m_pDef(pDef), m_pRoot(new GFxMovieRoot), m_HasViewport(false), m_MouseSupport(false)
{
    // The instances point into the definition's characters and timelines, so the view holds a
    // reference for its whole life.
    m_pDef->AddRef();
    m_pRoot->pView = this;
    m_pRoot->pDef = pDef->GetImpl();
}

GFxMovieView::~GFxMovieView()
{
    // Closing the state calls the allocator, which writes to the root, so this must come before
    // the delete. The definition is released last for a like reason.
    if (m_pRoot->L != nullptr)
        lua_close(m_pRoot->L);
    delete m_pRoot;
    m_pDef->Release();
}

// Actions of the first frame run before this returns, so the program's external interface may be
// called with a view it has not yet been handed.
GFxMovieView* GFxMovieDef::CreateInstance(bool initFirstFrame)
{
    GFxMovieView* pView = new GFxMovieView(this);
    GFxStartRoot(pView->GetRoot(), initFirstFrame);
    GFxResolveTexts(pView->GetRoot(), &pView->GetRoot()->Root);
    return pView;
}

// Starts again with the first frame built, even if the view was created without it.
void GFxMovieView::Restart()
{
    GFxStartRoot(m_pRoot, true);
    GFxResolveTexts(m_pRoot, &m_pRoot->Root);
}

// Passes key events to the listeners and ignores other types.
void GFxMovieView::HandleEvent(const GFxEvent& event)
{
    if (m_pRoot->L == nullptr)
        return;
    if (event.Type == GFxEvent::KeyDown || event.Type == GFxEvent::KeyUp)
    {
        // The type field alone decides the cast, so an event marked as a key event must really be
        // a GFxKeyEvent.
        const GFxKeyEvent& key = static_cast<const GFxKeyEvent&>(event);
        m_pRoot->LastKeyCode = key.KeyCode;
        m_pRoot->LastAscii = key.AsciiCode;
        GFxCallListeners(m_pRoot, "gfx.keys", event.Type == GFxEvent::KeyDown ? "onKeyDown" : "onKeyUp", key.KeyCode,
                         key.AsciiCode);
    }
}

// Turns the state the program reports into move, press and release events by comparing it with the
// last report.
void GFxMovieView::NotifyMouseState(float x, float y, int buttons)
{
    if (m_pRoot->L == nullptr || !m_MouseSupport)
        return;
    // Screen pixels to stage pixels.
    float sx = x, sy = y;
    const GFxMovieDefImpl* pDef = m_pRoot->pDef;
    if (m_HasViewport && m_Viewport.Width > 0 && m_Viewport.Height > 0)
    {
        // The viewport is stretched over the stage: with a stage 1024 pixels wide and a viewport
        // 2048 wide starting at 100, x = 1124 gives 1024 * 1024 / 2048 = 512.
        sx = (x - (float)m_Viewport.Left) * ((pDef->Frame.Right - pDef->Frame.Left) / 20.0f) / (float)m_Viewport.Width;
        sy = (y - (float)m_Viewport.Top) * ((pDef->Frame.Bottom - pDef->Frame.Top) / 20.0f) / (float)m_Viewport.Height;
    }
    bool moved = !m_pRoot->MouseSeen || sx != m_pRoot->MouseX || sy != m_pRoot->MouseY;
    // Kept before it is overwritten, since press and release are found from the change in bit 0.
    // Other buttons raise no event.
    int  was = m_pRoot->MouseButtons;
    m_pRoot->MouseX = sx;
    m_pRoot->MouseY = sy;
    m_pRoot->MouseButtons = buttons;
    m_pRoot->MouseSeen = true;
    // The move is reported first, so listeners know the new position before a press or release
    // there.
    if (moved)
        GFxCallListeners(m_pRoot, "gfx.mouse", "onMouseMove", sx, sy);
    if ((buttons & 1) && !(was & 1))
        GFxCallListeners(m_pRoot, "gfx.mouse", "onMouseDown", sx, sy);
    if (!(buttons & 1) && (was & 1))
        GFxCallListeners(m_pRoot, "gfx.mouse", "onMouseUp", sx, sy);
}

// Plays as many frames as the time passed calls for, up to a limit, and keeps the remainder for
// the next call.
void GFxMovieView::Advance(float deltaSeconds, unsigned frameCatchUpCount)
{
    // The negated test turns away a NaN along with negative times.
    if (m_pRoot->L == nullptr || !(deltaSeconds >= 0.0f))
        return;
    float step = 1.0f / m_pRoot->pDef->FrameRate;
    m_pRoot->TimeAccumulator += deltaSeconds;
    // One frame is always allowed, and the count adds frames for catching up: 0 gives 1, and 2
    // gives 3.
    unsigned limit = frameCatchUpCount == 0 ? 1 : frameCatchUpCount + 1;
    unsigned steps = 0;
    while (m_pRoot->TimeAccumulator >= step && steps < limit)
    {
        m_pRoot->TimeAccumulator -= step;
        ++steps;
        std::vector<std::string> actions;
        // The whole tree is stepped before any action runs, so actions see a finished frame and
        // cannot disturb the walk.
        GFxStepSprite(m_pRoot, &m_pRoot->Root, &actions);
        for (const std::string& action : actions)
            GFxRunAction(m_pRoot, action);
    }
    // Drops time that could not be caught up. At 20 frames a second, 0.3 seconds with a limit of 3
    // plays 0.15 and cuts the other 0.15 to 0.05, so a long stall does not lead to a lasting rush.
    if (m_pRoot->TimeAccumulator > step)
        m_pRoot->TimeAccumulator = step;
    GFxResolveTexts(m_pRoot, &m_pRoot->Root);
}

// Draws the current state without changing the timeline; with no renderer it does nothing.
void GFxMovieView::Display()
{
    GFxRenderConfig* pConfig = m_pRoot->pDef->pRenderConfig;
    GRenderer*       pRenderer = pConfig != nullptr ? pConfig->GetRenderer() : nullptr;
    if (pRenderer == nullptr)
        return;
    const GFxMovieDefImpl* pDef = m_pRoot->pDef;
    GViewport viewport = m_Viewport;
    if (!m_HasViewport)
    {
        // Without a viewport from the program the stage size is used, in pixels: a frame 20480
        // twips wide gives 1024.
        int w = (int)((pDef->Frame.Right - pDef->Frame.Left) / 20.0f), h = (int)((pDef->Frame.Bottom - pDef->Frame.Top) / 20.0f);
        viewport = GViewport(w, h, 0, 0, w, h);
    }
    pRenderer->BeginDisplay(pDef->Background, viewport, pDef->Frame.Left, pDef->Frame.Right, pDef->Frame.Top, pDef->Frame.Bottom);
    GMatrix2D identity;
    Cxform    cx;
    int       maskLevel = 0;
    // Starts with the root's children, as the root has no character to draw.
    GFxDrawList(m_pRoot, pRenderer, m_pRoot->Root.Children, identity, cx, &maskLevel);
    if (maskLevel > 0)
        pRenderer->DisableMask();
    pRenderer->EndDisplay();
}

// Takes an index from zero, unlike the actions' own goto functions, and ignores one out of range.
// The root goes on playing or standing as before.
void GFxMovieView::GotoFrame(unsigned frameIndex)
{
    if (m_pRoot->L == nullptr || frameIndex >= m_pRoot->pDef->Root.Frames.size())
        return;
    std::vector<std::string> actions;
    GFxGoto(m_pRoot, &m_pRoot->Root, frameIndex, &actions);
    for (const std::string& action : actions)
        GFxRunAction(m_pRoot, action);
}

bool GFxMovieView::GotoLabeledFrame(const char* pLabel, int offset)
{
    auto it = m_pRoot->pDef->Root.Labels.find(pLabel != nullptr ? pLabel : "");
    if (it == m_pRoot->pDef->Root.Labels.end())
        return false;
    // A sum below zero wraps to a huge index, which GotoFrame ignores: label frame 2 with offset
    // -5 changes nothing. The result still says true, meaning only that the label exists.
    GotoFrame((unsigned)((int)it->second + offset));
    return true;
}

unsigned GFxMovieView::GetCurrentFrame() const
{
    return m_pRoot->Root.CurrentFrame;
}

// Calls a global function of the movie by name. False means there was no such function, too many
// arguments or a call that failed; pResult is then left untouched.
bool GFxMovieView::Invoke(const char* pMethodName, GFxValue* pResult, const GFxValue* pArgs, unsigned numArgs)
{
    lua_State* L = m_pRoot->L;
    if (L == nullptr || pMethodName == nullptr || numArgs > 16)
        return false;
    const char* pName = strncmp(pMethodName, "_root.", 6) == 0 ? pMethodName + 6 : pMethodName;
    // The name is looked up whole as one global, so a dotted name is not followed through tables.
    lua_getglobal(L, pName);
    if (!lua_isfunction(L, -1))
    {
        lua_pop(L, 1);
        return false;
    }
    for (unsigned i = 0; i < numArgs; ++i)
        GFxPushValue(L, pArgs[i]);
    // On failure the stack is already clean; on success exactly one result lies on it, nil if the
    // function returned nothing.
    if (!GFxProtectedCall(m_pRoot, (int)numArgs, 1))
        return false;
    if (pResult != nullptr)
        *pResult = GFxToValue(L, -1);
    lua_pop(L, 1);
    // The function may have moved sprites to frames that place new edit texts.
    GFxResolveTexts(m_pRoot, &m_pRoot->Root);
    return true;
}

// Sets either a global of the movie or, for a path ending in ".text", the text of an instance.
// Both may start with "_root.", which is dropped.
bool GFxMovieView::SetVariable(const char* pPathToVar, const GFxValue& value, SetVarType)
{
    lua_State* L = m_pRoot->L;
    if (L == nullptr || pPathToVar == nullptr || pPathToVar[0] == '\0')
        return false;
    const char* pName = strncmp(pPathToVar, "_root.", 6) == 0 ? pPathToVar + 6 : pPathToVar;
    // An instance path ending in ".text" sets an edit text's text.
    const char* pDot = strrchr(pName, '.');
    if (pDot != nullptr)
    {
        if (strcmp(pDot, ".text") != 0)
            return false;
        // For "hud.score.text" the part before the last dot, "hud.score", is the instance path.
        GFxInstance* pInst = GFxFind(m_pRoot, std::string(pName, (size_t)(pDot - pName)).c_str());
        if (pInst == nullptr)
            return false;
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        GFxPushValue(L, value);
        // Numbers are converted to text by Lua; booleans and nil give null, which empties the
        // text.
        const char* pText = lua_tostring(L, -1);
        pInst->Text = pText != nullptr ? pText : "";
        pInst->TextSet = true;
        // Popped only after the copy, because pText points into the value on the stack.
        lua_pop(L, 2);
        return true;
    }
    // Names with other characters are turned away before anything is pushed, so the early return
    // leaves the stack as it was.
    for (const char* p = pName; *p != '\0'; ++p)
        if (!(*p == '_' || (*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')))
            return false;
    GFxPushValue(L, value);
    lua_setglobal(L, pName);
    return true;
}

// Reads a global of the movie. For one that is nil the result is false, yet pValue is still
// overwritten.
bool GFxMovieView::GetVariable(GFxValue* pValue, const char* pPathToVar) const
{
    lua_State* L = m_pRoot->L;
    if (L == nullptr || pPathToVar == nullptr || pValue == nullptr)
        return false;
    const char* pName = strncmp(pPathToVar, "_root.", 6) == 0 ? pPathToVar + 6 : pPathToVar;
    lua_getglobal(L, pName);
    bool has = !lua_isnil(L, -1);
    *pValue = GFxToValue(L, -1);
    lua_pop(L, 1);
    return has;
}

// Meant to be called by the program from within Callback. The last value set there is the one the
// action gets.
void GFxMovieView::SetExternalInterfaceRetVal(const GFxValue& value)
{
    m_pRoot->ExternalRetVal = value;
    m_pRoot->HasRetVal = true;
}

// Returns what the edit text shows, variable included, or null when the path leads to no edit
// text.
const char* GFxMovieView::GetText(const char* pPath) const
{
    GFxInstance* pInst = GFxFind(m_pRoot, pPath);
    if (pInst == nullptr || pInst->pChar == nullptr || pInst->pChar->CharKind != GFxCharacter::Kind_EditText)
        return nullptr;
    // The copy outlives the root's shared buffer, but the next call on the same thread replaces
    // it, so callers must copy the text to keep it.
    static thread_local std::string s_Shown;
    s_Shown = GFxShownText(m_pRoot, pInst);
    return s_Shown.c_str();
}

// Counts over the whole life of the view; a restart does not reset it.
unsigned GFxMovieView::GetNumRefusedActions() const
{
    return m_pRoot->Refused;
}
