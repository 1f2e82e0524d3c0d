// A recording layer over the GL entry points the graphics stand-in calls, for benchmarks that replay
// what the engine sent raw in the same context, with nothing of the engine between the calls. This
// header's own definitions of the entry points come before the dispatch library's in the one
// program that includes it: they record when asked, on the thread asked, and call on through.
#pragma once

#include "Host/Video/GL.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using FrameBenchBytes = std::shared_ptr<std::vector<uint8_t>>;

// Recording appends to the call lists; the name maps stay empty until a replay fills them. They
// translate names at the moment a replayed call runs, so one recording can be replayed many times
// with new objects each time.
struct FrameRecording
{
    // In the order the calls were made. A closure holds its arguments by value and owns copies of
    // the data it sends, so it outlives the memory the engine passed in.
    std::vector<std::function<void()>> calls;
    // Objects and fences made by a replay, by the name the recorded frame gave them.
    std::map<GLuint, GLuint> buffers, textures, framebuffers, arrays, programs, shaders;
    // Unlike the other names, a fence with no entry here has its call skipped in a replay, not
    // passed on under its recorded handle.
    std::map<GLsync, GLsync> syncs;
    // Where replayed pixel reads land, in place of the engine's own destination. It is kept
    // between replays, so that its storage is reused.
    std::vector<uint8_t> scratch;
    // Which of the calls draw (or clear, copy or read pixels): what a picture costs, beside what
    // only makes or binds.
    std::vector<size_t> drawCalls;
};

FrameRecording    s_FrameRec;
// Set to 1 around the frames to record and back to 0 before any replay. The recording thread must
// be named before it goes up, as FrameRecordsHere compares against it.
std::atomic<int>  s_FrameRecording{0};
pthread_t         s_FrameRecordThread;
// Goes to 1 after s_FrameDrawThreadClock has been filled in, so a reader must see 1 here before it
// uses that clock.
std::atomic<int>  s_FrameDrawThreadKnown{0};
clockid_t         s_FrameDrawThreadClock;
// To be set before the first draw; otherwise the main thread itself would be taken for the render
// thread.
pthread_t         s_FrameMainThread;

// Both conditions matter: calls from other threads would mix into the recorded order, and with the
// flag down the same wrappers serve replays and ordinary frames as plain pass-through.
bool FrameRecordsHere()
{
    return s_FrameRecording.load(std::memory_order_relaxed) && pthread_equal(pthread_self(), s_FrameRecordThread);
}

// The first thread other than the main one that draws is the render thread.
void FrameNoteDrawThread()
{
    // Runs at every glDrawArrays, so once the thread is known it costs one relaxed load.
    if (s_FrameDrawThreadKnown.load(std::memory_order_relaxed) || pthread_equal(pthread_self(), s_FrameMainThread))
        return;
    // The clock is written before the flag. If the thread's clock can't be had the flag stays 0,
    // and the next draw tries again.
    if (pthread_getcpuclockid(pthread_self(), &s_FrameDrawThreadClock) == 0)
        s_FrameDrawThreadKnown.store(1);
}

// The caller may reuse or free its memory as soon as the GL call returns, so the replay needs a
// copy. Null stays null, so that a call which only reserves storage is replayed as one.
FrameBenchBytes FrameCopyBytes(const void* pData, size_t size)
{
    if (pData == nullptr)
        return nullptr;
    // Held by shared pointer because std::function copies its closure: copies of the call share
    // one block of bytes.
    FrameBenchBytes bytes = std::make_shared<std::vector<uint8_t>>(size);
    memcpy(bytes->data(), pData, size);
    return bytes;
}

// A name with no entry stands for itself: it was made before recording and still lives in the same
// context. If buffer 7 is older than the recording and buffer 12 was made in it, a replay binds 7
// as 7, but 12 as whatever name its own glGenBuffers got. Zero, which unbinds, also passes
// unchanged, since GL never generates it.
template <class Key>
Key FrameMapped(const std::map<Key, Key>& names, Key name)
{
    auto found = names.find(name);
    return found != names.end() ? found->second : name;
}

// Objects the recorded frame deleted are deleted in the replay only when the replay made them:
// the engine's own stay.
template <class Delete>
void FrameDeleteMapped(std::map<GLuint, GLuint>* pNames, GLsizei n, const GLuint* pRecorded, Delete deleteReal)
{
    for (GLsizei i = 0; i < n; ++i)
    {
        // The lookup is done here and not through FrameMapped, whose fallback would hand the
        // engine's own name to the delete.
        auto found = pNames->find(pRecorded[i]);
        if (found == pNames->end())
            continue;
        GLuint name = found->second;
        deleteReal(1, &name);
        // Erased so that FrameReleaseReplayed does not delete the name again, and so that the same
        // recorded name can be given out anew later in the replay.
        pNames->erase(found);
    }
}

// Names a replay makes stand for the names the recorded frame was given.
template <class Gen>
void FrameGenMapped(std::map<GLuint, GLuint>* pNames, GLsizei n, const GLuint* pMade, Gen genReal)
{
    // Call this after the real function has filled pMade, as the names are read from it straight
    // away.
    if (!FrameRecordsHere())
        return;
    // The caller's array may be gone by the time of a replay. pNames, by contrast, is kept as a
    // pointer, which holds because the maps are members of the static s_FrameRec.
    std::vector<GLuint> recorded(pMade, pMade + n);
    s_FrameRec.calls.push_back([=] {
        std::vector<GLuint> made(recorded.size());
        genReal((GLsizei)made.size(), made.data());
        for (size_t i = 0; i < made.size(); ++i)
            (*pNames)[recorded[i]] = made[i];
    });
}

// The first argument is there for its type alone: it makes the result a pointer with the entry
// point's own signature.
template <class T>
T FrameReal(T, const char* pName)
{
    // RTLD_NEXT searches the objects after this one, so the lookup finds the library's function; a
    // plain lookup by name could find the wrapper here, which would then call itself without end.
    void* pReal = dlsym(RTLD_NEXT, pName);
    if (pReal == nullptr)
    {
        fprintf(stderr, "GL recorder: no GL entry point %s\n", pName);
        abort();
    }
    return (T)pReal;
}

// A static local, so the lookup is made once per entry point, on its first call. Closures written
// inside a wrapper can use real without capturing it, as it lives as long as the program.
#define FRAME_REAL(name) static const auto real = FrameReal(&::name, #name)
// The body is evaluated only while recording, so ordinary frames build no closure. It is a single
// macro argument: a comma in it must stand inside parentheses, as braces don't shield one from the
// preprocessor.
#define FRAME_RECORD(body)                                                                                             \
    if (FrameRecordsHere())                                                                                            \
        s_FrameRec.calls.push_back(body);
// The index is taken after the push, so it is that of the call just added: the first call recorded
// gives 0.
#define FRAME_RECORD_DRAW(body)                                                                                        \
    if (FrameRecordsHere())                                                                                            \
    {                                                                                                                  \
        s_FrameRec.calls.push_back(body);                                                                              \
        s_FrameRec.drawCalls.push_back(s_FrameRec.calls.size() - 1);                                                   \
    }
} // namespace

// ---- The recording layer

extern "C" {
// The pattern for calls with plain values: find the real function, keep a closure with the
// arguments by value, then call through, so the engine's frame is drawn as usual while it is
// recorded.
void glActiveTexture(GLenum texture) { FRAME_REAL(glActiveTexture); FRAME_RECORD([=] { real(texture); }); real(texture); }
void glAttachShader(GLuint program, GLuint shader)
{
    FRAME_REAL(glAttachShader);
    // Both names are looked up when the replay runs and not here, because the maps get their
    // entries from the replayed create calls that come earlier in the list.
    FRAME_RECORD([=] { real(FrameMapped(s_FrameRec.programs, program), FrameMapped(s_FrameRec.shaders, shader)); });
    real(program, shader);
}
// The four query calls go through without being recorded, so a replay makes no queries and their
// names need no map.
void glBeginQuery(GLenum target, GLuint id) { FRAME_REAL(glBeginQuery); real(target, id); }
void glEndQuery(GLenum target) { FRAME_REAL(glEndQuery); real(target); }
void glGenQueries(GLsizei n, GLuint* ids) { FRAME_REAL(glGenQueries); real(n, ids); }
void glGetQueryObjectuiv(GLuint id, GLenum pname, GLuint* params) { FRAME_REAL(glGetQueryObjectuiv); real(id, pname, params); }
void glBindBuffer(GLenum target, GLuint buffer)
{
    FRAME_REAL(glBindBuffer);
    // The target may be unbound with 0, which FrameMapped leaves as 0.
    FRAME_RECORD([=] { real(target, FrameMapped(s_FrameRec.buffers, buffer)); });
    real(target, buffer);
}
void glBindBufferBase(GLenum target, GLuint index, GLuint buffer)
{
    FRAME_REAL(glBindBufferBase);
    FRAME_RECORD([=] { real(target, index, FrameMapped(s_FrameRec.buffers, buffer)); });
    real(target, index, buffer);
}
void glBindFramebuffer(GLenum target, GLuint framebuffer)
{
    FRAME_REAL(glBindFramebuffer);
    FRAME_RECORD([=] { real(target, FrameMapped(s_FrameRec.framebuffers, framebuffer)); });
    real(target, framebuffer);
}
void glBindTexture(GLenum target, GLuint texture)
{
    FRAME_REAL(glBindTexture);
    FRAME_RECORD([=] { real(target, FrameMapped(s_FrameRec.textures, texture)); });
    real(target, texture);
}
void glBindVertexArray(GLuint array)
{
    FRAME_REAL(glBindVertexArray);
    FRAME_RECORD([=] { real(FrameMapped(s_FrameRec.arrays, array)); });
    real(array);
}
void glBlendEquation(GLenum mode) { FRAME_REAL(glBlendEquation); FRAME_RECORD([=] { real(mode); }); real(mode); }
void glBlendEquationSeparate(GLenum rgb, GLenum alpha)
{
    FRAME_REAL(glBlendEquationSeparate);
    FRAME_RECORD([=] { real(rgb, alpha); });
    real(rgb, alpha);
}
void glBlendFunc(GLenum s, GLenum d) { FRAME_REAL(glBlendFunc); FRAME_RECORD([=] { real(s, d); }); real(s, d); }
void glBlendFuncSeparate(GLenum sr, GLenum dr, GLenum sa, GLenum da)
{
    FRAME_REAL(glBlendFuncSeparate);
    FRAME_RECORD([=] { real(sr, dr, sa, da); });
    real(sr, dr, sa, da);
}
void glBlitFramebuffer(GLint sx0, GLint sy0, GLint sx1, GLint sy1, GLint dx0, GLint dy0, GLint dx1, GLint dy1, GLbitfield mask,
                       GLenum filter)
{
    FRAME_REAL(glBlitFramebuffer);
    FRAME_RECORD_DRAW([=] { real(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, mask, filter); });
    real(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, mask, filter);
}
void glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage)
{
    FRAME_REAL(glBufferData);
    if (FrameRecordsHere())
    {
        // With null data the size is still recorded, and the replay reserves that much storage
        // without contents.
        FrameBenchBytes bytes = FrameCopyBytes(data, (size_t)size);
        s_FrameRec.calls.push_back([=] { real(target, size, bytes ? bytes->data() : nullptr, usage); });
    }
    real(target, size, data, usage);
}
void glBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data)
{
    FRAME_REAL(glBufferSubData);
    if (FrameRecordsHere())
    {
        // Copied at the time of the call, so a buffer updated several times in a frame gets each
        // update's own bytes, in order.
        FrameBenchBytes bytes = FrameCopyBytes(data, (size_t)size);
        s_FrameRec.calls.push_back([=] { real(target, offset, size, bytes ? bytes->data() : nullptr); });
    }
    real(target, offset, size, data);
}
void glClear(GLbitfield mask) { FRAME_REAL(glClear); FRAME_RECORD_DRAW([=] { real(mask); }); real(mask); }
void glClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a)
{
    FRAME_REAL(glClearColor);
    FRAME_RECORD([=] { real(r, g, b, a); });
    real(r, g, b, a);
}
void glClearDepth(GLdouble depth) { FRAME_REAL(glClearDepth); FRAME_RECORD([=] { real(depth); }); real(depth); }
GLenum glClientWaitSync(GLsync sync, GLbitfield flags, GLuint64 timeout)
{
    FRAME_REAL(glClientWaitSync);
    // The engine gets the real result; the replay drops its own. If the engine polled a fence in a
    // loop, each of those waits is in the recording. A fence from before the recording has no
    // entry, and its wait is left out, since its handle may no longer exist.
    FRAME_RECORD([=] {
        auto found = s_FrameRec.syncs.find(sync);
        if (found != s_FrameRec.syncs.end())
            real(found->second, flags, timeout);
    });
    return real(sync, flags, timeout);
}
void glColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a)
{
    FRAME_REAL(glColorMask);
    FRAME_RECORD([=] { real(r, g, b, a); });
    real(r, g, b, a);
}
void glCompileShader(GLuint shader)
{
    FRAME_REAL(glCompileShader);
    FRAME_RECORD([=] { real(FrameMapped(s_FrameRec.shaders, shader)); });
    real(shader);
}
GLuint glCreateProgram(void)
{
    FRAME_REAL(glCreateProgram);
    // The real call comes first because the closure needs the name it returned, as the key under
    // which the replay stores its own program.
    GLuint program = real();
    FRAME_RECORD([=] { s_FrameRec.programs[program] = real(); });
    return program;
}
GLuint glCreateShader(GLenum type)
{
    FRAME_REAL(glCreateShader);
    // Made before recording for the same reason as in glCreateProgram: the returned name is the
    // key in the shader map.
    GLuint shader = real(type);
    FRAME_RECORD([=] { s_FrameRec.shaders[shader] = real(type); });
    return shader;
}
void glCopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width, GLsizei height)
{
    FRAME_REAL(glCopyTexSubImage2D);
    FRAME_RECORD_DRAW([=] { real(target, level, xoffset, yoffset, x, y, width, height); });
    real(target, level, xoffset, yoffset, x, y, width, height);
}
void glCullFace(GLenum mode) { FRAME_REAL(glCullFace); FRAME_RECORD([=] { real(mode); }); real(mode); }
void glDeleteBuffers(GLsizei n, const GLuint* names)
{
    FRAME_REAL(glDeleteBuffers);
    if (FrameRecordsHere())
    {
        // The names are copied because the array belongs to the caller; the same holds for
        // framebuffers and textures below.
        std::vector<GLuint> recorded(names, names + n);
        s_FrameRec.calls.push_back([=] { FrameDeleteMapped(&s_FrameRec.buffers, n, recorded.data(), real); });
    }
    real(n, names);
}
void glDeleteFramebuffers(GLsizei n, const GLuint* names)
{
    FRAME_REAL(glDeleteFramebuffers);
    if (FrameRecordsHere())
    {
        std::vector<GLuint> recorded(names, names + n);
        s_FrameRec.calls.push_back([=] { FrameDeleteMapped(&s_FrameRec.framebuffers, n, recorded.data(), real); });
    }
    real(n, names);
}
void glDeleteTextures(GLsizei n, const GLuint* names)
{
    FRAME_REAL(glDeleteTextures);
    if (FrameRecordsHere())
    {
        std::vector<GLuint> recorded(names, names + n);
        s_FrameRec.calls.push_back([=] { FrameDeleteMapped(&s_FrameRec.textures, n, recorded.data(), real); });
    }
    real(n, names);
}
void glDeleteProgram(GLuint program)
{
    FRAME_REAL(glDeleteProgram);
    FRAME_RECORD([=] {
        // A program without an entry was made by the engine before recording, and the replay
        // leaves it alone.
        auto found = s_FrameRec.programs.find(program);
        if (found != s_FrameRec.programs.end())
        {
            real(found->second);
            s_FrameRec.programs.erase(found);
        }
    });
    real(program);
}
void glDeleteShader(GLuint shader)
{
    FRAME_REAL(glDeleteShader);
    FRAME_RECORD([=] {
        auto found = s_FrameRec.shaders.find(shader);
        if (found != s_FrameRec.shaders.end())
        {
            real(found->second);
            // Without the erase, FrameReleaseReplayed would delete this shader's name a second
            // time at the end of the replay.
            s_FrameRec.shaders.erase(found);
        }
    });
    real(shader);
}
void glDeleteSync(GLsync sync)
{
    FRAME_REAL(glDeleteSync);
    FRAME_RECORD([=] {
        auto found = s_FrameRec.syncs.find(sync);
        if (found != s_FrameRec.syncs.end())
        {
            real(found->second);
            // Once erased, a later recorded wait on this handle is skipped in the replay, and not
            // made on a deleted fence.
            s_FrameRec.syncs.erase(found);
        }
    });
    real(sync);
}
void glDepthFunc(GLenum func) { FRAME_REAL(glDepthFunc); FRAME_RECORD([=] { real(func); }); real(func); }
void glDepthMask(GLboolean flag) { FRAME_REAL(glDepthMask); FRAME_RECORD([=] { real(flag); }); real(flag); }
void glDepthRange(GLdouble n, GLdouble f) { FRAME_REAL(glDepthRange); FRAME_RECORD([=] { real(n, f); }); real(n, f); }
void glDisable(GLenum cap) { FRAME_REAL(glDisable); FRAME_RECORD([=] { real(cap); }); real(cap); }
void glDisableVertexAttribArray(GLuint index)
{
    FRAME_REAL(glDisableVertexAttribArray);
    FRAME_RECORD([=] { real(index); });
    real(index);
}
void glDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    FRAME_REAL(glDrawArrays);
    // Of the calls here this one alone identifies the render thread; a thread that just clears or
    // blits is not noted.
    FrameNoteDrawThread();
    FRAME_RECORD_DRAW([=] { real(mode, first, count); });
    real(mode, first, count);
}
void glEnable(GLenum cap) { FRAME_REAL(glEnable); FRAME_RECORD([=] { real(cap); }); real(cap); }
void glEnableVertexAttribArray(GLuint index)
{
    FRAME_REAL(glEnableVertexAttribArray);
    FRAME_RECORD([=] { real(index); });
    real(index);
}
GLsync glFenceSync(GLenum condition, GLbitfield flags)
{
    FRAME_REAL(glFenceSync);
    // The handle is needed as the key, so the real fence is made before the call is recorded.
    GLsync sync = real(condition, flags);
    FRAME_RECORD([=] {
        // A driver may hand out the same handle again for a later fence. The replay's earlier
        // fence under that key is deleted first, as the assignment below would lose the last
        // reference to it.
        auto found = s_FrameRec.syncs.find(sync);
        if (found != s_FrameRec.syncs.end())
            glDeleteSync(found->second);
        s_FrameRec.syncs[sync] = real(condition, flags);
    });
    return sync;
}
void glFlush(void) { FRAME_REAL(glFlush); FRAME_RECORD([=] { real(); }); real(); }
void glFramebufferTexture2D(GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level)
{
    FRAME_REAL(glFramebufferTexture2D);
    FRAME_RECORD([=] { real(target, attachment, textarget, FrameMapped(s_FrameRec.textures, texture), level); });
    real(target, attachment, textarget, texture, level);
}
void glFrontFace(GLenum mode) { FRAME_REAL(glFrontFace); FRAME_RECORD([=] { real(mode); }); real(mode); }
void glGenBuffers(GLsizei n, GLuint* names)
{
    FRAME_REAL(glGenBuffers);
    // The real call comes first: FrameGenMapped reads the names it writes. The other glGen
    // wrappers keep the same order.
    real(n, names);
    FrameGenMapped(&s_FrameRec.buffers, n, names, real);
}
void glGenFramebuffers(GLsizei n, GLuint* names)
{
    FRAME_REAL(glGenFramebuffers);
    real(n, names);
    FrameGenMapped(&s_FrameRec.framebuffers, n, names, real);
}
void glGenTextures(GLsizei n, GLuint* names)
{
    FRAME_REAL(glGenTextures);
    real(n, names);
    FrameGenMapped(&s_FrameRec.textures, n, names, real);
}
void glGenVertexArrays(GLsizei n, GLuint* names)
{
    FRAME_REAL(glGenVertexArrays);
    real(n, names);
    FrameGenMapped(&s_FrameRec.arrays, n, names, real);
}
void glGetIntegerv(GLenum pname, GLint* data)
{
    FRAME_REAL(glGetIntegerv);
    // The query is replayed because asking the driver has a cost of its own. The answer goes to a
    // local array, as the engine's pointer may be gone by then, and 16 integers is the most a
    // replayed query may return.
    FRAME_RECORD([=] {
        GLint values[16];
        real(pname, values);
    });
    real(pname, data);
}
void glGetProgramInfoLog(GLuint program, GLsizei size, GLsizei* length, GLchar* log)
{
    // Logs are read for the engine's use and are not part of the replay; the same goes for shader
    // logs.
    FRAME_REAL(glGetProgramInfoLog);
    real(program, size, length, log);
}
void glGetProgramiv(GLuint program, GLenum pname, GLint* params)
{
    FRAME_REAL(glGetProgramiv);
    // The status goes to a local value and is dropped. Asking for it is still replayed, since a
    // driver may have to finish linking before it can answer.
    FRAME_RECORD([=] {
        GLint value[4];
        real(FrameMapped(s_FrameRec.programs, program), pname, value);
    });
    real(program, pname, params);
}
void glGetShaderInfoLog(GLuint shader, GLsizei size, GLsizei* length, GLchar* log)
{
    FRAME_REAL(glGetShaderInfoLog);
    real(shader, size, length, log);
}
void glGetShaderiv(GLuint shader, GLenum pname, GLint* params)
{
    FRAME_REAL(glGetShaderiv);
    FRAME_RECORD([=] {
        GLint value[4];
        real(FrameMapped(s_FrameRec.shaders, shader), pname, value);
    });
    real(shader, pname, params);
}
GLuint glGetUniformBlockIndex(GLuint program, const GLchar* name)
{
    FRAME_REAL(glGetUniformBlockIndex);
    if (FrameRecordsHere())
    {
        // The name is copied as text, since the caller's string need not outlive the call.
        std::string text = name;
        s_FrameRec.calls.push_back([=] { real(FrameMapped(s_FrameRec.programs, program), text.c_str()); });
    }
    return real(program, name);
}
GLint glGetUniformLocation(GLuint program, const GLchar* name)
{
    FRAME_REAL(glGetUniformLocation);
    if (FrameRecordsHere())
    {
        std::string text = name;
        // The replay's answer is dropped. Later uniform calls carry the location the engine was
        // given, so the replay relies on the driver giving a program linked from the same sources
        // the same locations.
        s_FrameRec.calls.push_back([=] { real(FrameMapped(s_FrameRec.programs, program), text.c_str()); });
    }
    return real(program, name);
}
void glLinkProgram(GLuint program)
{
    FRAME_REAL(glLinkProgram);
    FRAME_RECORD([=] { real(FrameMapped(s_FrameRec.programs, program)); });
    real(program);
}
void glLogicOp(GLenum op) { FRAME_REAL(glLogicOp); FRAME_RECORD([=] { real(op); }); real(op); }
void glPixelStorei(GLenum pname, GLint param)
{
    // Replayed in its place in the order, as it governs how the pixel uploads and reads after it
    // lay out their rows.
    FRAME_REAL(glPixelStorei);
    FRAME_RECORD([=] { real(pname, param); });
    real(pname, param);
}
void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels)
{
    FRAME_REAL(glReadPixels);
    FRAME_RECORD_DRAW([=] {
        // Four bytes a pixel: a 640 by 480 read takes 1228800 bytes. A format and type wider than
        // that would not fit. The cast to size_t comes first, so the product is not computed in
        // int.
        s_FrameRec.scratch.resize((size_t)width * height * 4);
        real(x, y, width, height, format, type, s_FrameRec.scratch.data());
    });
    real(x, y, width, height, format, type, pixels);
}
void glScissor(GLint x, GLint y, GLsizei width, GLsizei height)
{
    FRAME_REAL(glScissor);
    FRAME_RECORD([=] { real(x, y, width, height); });
    real(x, y, width, height);
}
void glShaderSource(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths)
{
    FRAME_REAL(glShaderSource);
    if (FrameRecordsHere())
    {
        std::vector<std::string> texts;
        // As GL defines it, a null lengths array or a negative entry means the string ends at its
        // NUL; otherwise exactly that many characters are taken, as there may be no NUL.
        for (GLsizei i = 0; i < count; ++i)
            texts.push_back(lengths != nullptr && lengths[i] >= 0 ? std::string(strings[i], (size_t)lengths[i]) : std::string(strings[i]));
        s_FrameRec.calls.push_back([=] {
            // The pointers are gathered when the replay runs, because they must point into the
            // strings this copy of the closure holds. Passing null for the lengths works since
            // c_str() ends each text with a NUL.
            std::vector<const GLchar*> pointers;
            for (const std::string& text : texts)
                pointers.push_back(text.c_str());
            real(FrameMapped(s_FrameRec.shaders, shader), (GLsizei)pointers.size(), pointers.data(), nullptr);
        });
    }
    real(shader, count, strings, lengths);
}
void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border, GLenum format,
                  GLenum type, const void* pixels)
{
    FRAME_REAL(glTexImage2D);
    if (FrameRecordsHere())
    {
        // The stand-in sends 4-byte texels, rows packed.
        FrameBenchBytes bytes = FrameCopyBytes(pixels, (size_t)width * height * 4);
        // A 64 by 32 texture carries 8192 bytes. Null pixels are passed on as null, which reserves
        // the level without filling it, as for a render target.
        s_FrameRec.calls.push_back(
            [=] { real(target, level, internalFormat, width, height, border, format, type, bytes ? bytes->data() : nullptr); });
    }
    real(target, level, internalFormat, width, height, border, format, type, pixels);
}
void glTexParameterf(GLenum target, GLenum pname, GLfloat param)
{
    FRAME_REAL(glTexParameterf);
    FRAME_RECORD([=] { real(target, pname, param); });
    real(target, pname, param);
}
void glTexParameteri(GLenum target, GLenum pname, GLint param)
{
    FRAME_REAL(glTexParameteri);
    FRAME_RECORD([=] { real(target, pname, param); });
    real(target, pname, param);
}
void glUniform1i(GLint location, GLint v0) { FRAME_REAL(glUniform1i); FRAME_RECORD([=] { real(location, v0); }); real(location, v0); }
void glUniform4i(GLint location, GLint v0, GLint v1, GLint v2, GLint v3)
{
    FRAME_REAL(glUniform4i);
    FRAME_RECORD([=] { real(location, v0, v1, v2, v3); });
    real(location, v0, v1, v2, v3);
}
void glUniformBlockBinding(GLuint program, GLuint index, GLuint binding)
{
    FRAME_REAL(glUniformBlockBinding);
    // The block index is the one the engine got from its own program, so it too relies on an equal
    // program getting equal indices.
    FRAME_RECORD([=] { real(FrameMapped(s_FrameRec.programs, program), index, binding); });
    real(program, index, binding);
}
void glUseProgram(GLuint program)
{
    FRAME_REAL(glUseProgram);
    FRAME_RECORD([=] { real(FrameMapped(s_FrameRec.programs, program)); });
    real(program);
}
void glVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const void* pointer)
{
    FRAME_REAL(glVertexAttribPointer);
    // The pointer is kept as a bare value and nothing behind it is copied. That is right for an
    // offset into the bound array buffer; vertices in the caller's own memory would not be
    // recorded.
    FRAME_RECORD([=] { real(index, size, type, normalized, stride, pointer); });
    real(index, size, type, normalized, stride, pointer);
}
void glViewport(GLint x, GLint y, GLsizei width, GLsizei height)
{
    FRAME_REAL(glViewport);
    FRAME_RECORD([=] { real(x, y, width, height); });
    real(x, y, width, height);
}
void glWaitSync(GLsync sync, GLbitfield flags, GLuint64 timeout)
{
    FRAME_REAL(glWaitSync);
    // As with the client wait, a fence the replay did not make is passed over.
    FRAME_RECORD([=] {
        auto found = s_FrameRec.syncs.find(sync);
        if (found != s_FrameRec.syncs.end())
            real(found->second, flags, timeout);
    });
    real(sync, flags, timeout);
}
} // extern "C"

namespace
{
// Sends recorded calls as they were made.
void FrameReplayCalls(const std::vector<std::function<void()>>& calls)
{
    // Recording must be off here: some closures call the wrappers above, which would otherwise
    // append to the list while it is being walked.
    for (const std::function<void()>& call : calls)
        call();
}

// What a replay made and kept goes, so that the next replay makes it again.
void FrameReleaseReplayed()
{
    // What is left in the maps is what the recorded frames made and did not delete, since replayed
    // deletes erase their entries. The deletes go through the wrappers, which pass straight on
    // with recording off.
    for (auto& name : s_FrameRec.buffers)
        glDeleteBuffers(1, &name.second);
    for (auto& name : s_FrameRec.textures)
        glDeleteTextures(1, &name.second);
    for (auto& name : s_FrameRec.framebuffers)
        glDeleteFramebuffers(1, &name.second);
    for (auto& name : s_FrameRec.arrays)
        glDeleteVertexArrays(1, &name.second);
    for (auto& sync : s_FrameRec.syncs)
        glDeleteSync(sync.second);
    for (auto& name : s_FrameRec.programs)
        glDeleteProgram(name.second);
    for (auto& name : s_FrameRec.shaders)
        glDeleteShader(name.second);
    // Cleared once the objects are gone, or the next replay could bind dead names and the next
    // release would delete them again. The recorded calls and the scratch memory stay for the next
    // replay.
    s_FrameRec.buffers.clear();
    s_FrameRec.textures.clear();
    s_FrameRec.framebuffers.clear();
    s_FrameRec.arrays.clear();
    s_FrameRec.syncs.clear();
    s_FrameRec.programs.clear();
    s_FrameRec.shaders.clear();
}
} // namespace

