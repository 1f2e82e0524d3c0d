// The demo level's frame beside the floor of drawing its picture on this GL: the GL calls of a few
// frames are recorded and replayed raw in the same context, with nothing of the engine between
// them. Engine side: the whole frame (every thread's CPU, and wall time) and the render thread's
// own CPU; replay side: the whole replay (the rasterizer's threads included) and the replaying
// thread's own CPU. Prints the engine/replay ratios of CPU per frame.
//
// The recording layer is this file's own definitions of the GL entry points the stand-in calls:
// linked into this program only, they come before the dispatch library's, record when asked and
// call on through to it. The program itself calls GL directly.
#include "Bench/BenchBrief.h"
#include "Bench/ThroughputRatio.h"
#include "Engine/Core/Thread.h"
#include "Engine/Framework/Engine.h"
#include "Engine/Render/RendererSettings.h"
#include "Host/HostOptions.h"
#include "Host/Video/GL.h"
#include "Host/WiiSDK/DVD.h"
#include "Host/WiiSDK/OS.h"
#include "Host/WiiSDK/OSHost.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using FrameBenchBytes = std::shared_ptr<std::vector<uint8_t>>;

struct FrameRecording
{
    std::vector<std::function<void()>> calls;
    // Objects and fences made by a replay, by the name the recorded frame gave them.
    std::map<GLuint, GLuint> buffers, textures, framebuffers, arrays, programs, shaders;
    std::map<GLsync, GLsync> syncs;
    std::vector<uint8_t> scratch;
};

FrameRecording    s_FrameRec;
std::atomic<int>  s_FrameRecording{0};
pthread_t         s_FrameRecordThread;
std::atomic<int>  s_FrameDrawThreadKnown{0};
clockid_t         s_FrameDrawThreadClock;
pthread_t         s_FrameMainThread;

bool FrameRecordsHere()
{
    return s_FrameRecording.load(std::memory_order_relaxed) && pthread_equal(pthread_self(), s_FrameRecordThread);
}

// The first thread other than the main one that draws is the render thread.
void FrameNoteDrawThread()
{
    if (s_FrameDrawThreadKnown.load(std::memory_order_relaxed) || pthread_equal(pthread_self(), s_FrameMainThread))
        return;
    if (pthread_getcpuclockid(pthread_self(), &s_FrameDrawThreadClock) == 0)
        s_FrameDrawThreadKnown.store(1);
}

FrameBenchBytes FrameCopyBytes(const void* pData, size_t size)
{
    if (pData == nullptr)
        return nullptr;
    FrameBenchBytes bytes = std::make_shared<std::vector<uint8_t>>(size);
    memcpy(bytes->data(), pData, size);
    return bytes;
}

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
        auto found = pNames->find(pRecorded[i]);
        if (found == pNames->end())
            continue;
        GLuint name = found->second;
        deleteReal(1, &name);
        pNames->erase(found);
    }
}

// Names a replay makes stand for the names the recorded frame was given.
template <class Gen>
void FrameGenMapped(std::map<GLuint, GLuint>* pNames, GLsizei n, const GLuint* pMade, Gen genReal)
{
    if (!FrameRecordsHere())
        return;
    std::vector<GLuint> recorded(pMade, pMade + n);
    s_FrameRec.calls.push_back([=] {
        std::vector<GLuint> made(recorded.size());
        genReal((GLsizei)made.size(), made.data());
        for (size_t i = 0; i < made.size(); ++i)
            (*pNames)[recorded[i]] = made[i];
    });
}

template <class T>
T FrameReal(T, const char* pName)
{
    void* pReal = dlsym(RTLD_NEXT, pName);
    if (pReal == nullptr)
    {
        fprintf(stderr, "FrameBench: no GL entry point %s\n", pName);
        abort();
    }
    return (T)pReal;
}

#define FRAME_REAL(name) static const auto real = FrameReal(&::name, #name)
#define FRAME_RECORD(body)                                                                                             \
    if (FrameRecordsHere())                                                                                            \
        s_FrameRec.calls.push_back(body);
} // namespace

// ---- The recording layer

extern "C" {
void glActiveTexture(GLenum texture) { FRAME_REAL(glActiveTexture); FRAME_RECORD([=] { real(texture); }); real(texture); }
void glAttachShader(GLuint program, GLuint shader)
{
    FRAME_REAL(glAttachShader);
    FRAME_RECORD([=] { real(FrameMapped(s_FrameRec.programs, program), FrameMapped(s_FrameRec.shaders, shader)); });
    real(program, shader);
}
void glBeginQuery(GLenum target, GLuint id) { FRAME_REAL(glBeginQuery); real(target, id); }
void glEndQuery(GLenum target) { FRAME_REAL(glEndQuery); real(target); }
void glGenQueries(GLsizei n, GLuint* ids) { FRAME_REAL(glGenQueries); real(n, ids); }
void glGetQueryObjectuiv(GLuint id, GLenum pname, GLuint* params) { FRAME_REAL(glGetQueryObjectuiv); real(id, pname, params); }
void glBindBuffer(GLenum target, GLuint buffer)
{
    FRAME_REAL(glBindBuffer);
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
    FRAME_RECORD([=] { real(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, mask, filter); });
    real(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, mask, filter);
}
void glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage)
{
    FRAME_REAL(glBufferData);
    if (FrameRecordsHere())
    {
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
        FrameBenchBytes bytes = FrameCopyBytes(data, (size_t)size);
        s_FrameRec.calls.push_back([=] { real(target, offset, size, bytes ? bytes->data() : nullptr); });
    }
    real(target, offset, size, data);
}
void glClear(GLbitfield mask) { FRAME_REAL(glClear); FRAME_RECORD([=] { real(mask); }); real(mask); }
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
    GLuint program = real();
    FRAME_RECORD([=] { s_FrameRec.programs[program] = real(); });
    return program;
}
GLuint glCreateShader(GLenum type)
{
    FRAME_REAL(glCreateShader);
    GLuint shader = real(type);
    FRAME_RECORD([=] { s_FrameRec.shaders[shader] = real(type); });
    return shader;
}
void glCopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width, GLsizei height)
{
    FRAME_REAL(glCopyTexSubImage2D);
    FRAME_RECORD([=] { real(target, level, xoffset, yoffset, x, y, width, height); });
    real(target, level, xoffset, yoffset, x, y, width, height);
}
void glCullFace(GLenum mode) { FRAME_REAL(glCullFace); FRAME_RECORD([=] { real(mode); }); real(mode); }
void glDeleteBuffers(GLsizei n, const GLuint* names)
{
    FRAME_REAL(glDeleteBuffers);
    if (FrameRecordsHere())
    {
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
    FrameNoteDrawThread();
    FRAME_RECORD([=] { real(mode, first, count); });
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
    GLsync sync = real(condition, flags);
    FRAME_RECORD([=] {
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
    FRAME_RECORD([=] {
        GLint values[16];
        real(pname, values);
    });
    real(pname, data);
}
void glGetProgramInfoLog(GLuint program, GLsizei size, GLsizei* length, GLchar* log)
{
    FRAME_REAL(glGetProgramInfoLog);
    real(program, size, length, log);
}
void glGetProgramiv(GLuint program, GLenum pname, GLint* params)
{
    FRAME_REAL(glGetProgramiv);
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
    FRAME_REAL(glPixelStorei);
    FRAME_RECORD([=] { real(pname, param); });
    real(pname, param);
}
void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels)
{
    FRAME_REAL(glReadPixels);
    FRAME_RECORD([=] {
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
        for (GLsizei i = 0; i < count; ++i)
            texts.push_back(lengths != nullptr && lengths[i] >= 0 ? std::string(strings[i], (size_t)lengths[i]) : std::string(strings[i]));
        s_FrameRec.calls.push_back([=] {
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
Engine* s_FrameEngine = nullptr;
const int kFrameWarmUp = 240;
// Consecutive frames recorded: the replay stands for the frames the engine side draws, not for one.
const int kFramesRecorded = 8;

double FrameClockSeconds(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

void FrameReport(benchmark::State& state, int framesPerIteration, double wall, double processCpu, double threadCpu)
{
    double frames = (double)state.iterations() * framesPerIteration;
    state.counters["frame_ms"] = wall / frames * 1e3;
    state.counters["cpu_ms"] = processCpu / frames * 1e3;
    state.counters["thread_cpu_ms"] = threadCpu / frames * 1e3;
}

// The engine's frame as the program runs it: the render thread draws while the game thread goes on.
void BM_EngineFrame(benchmark::State& state)
{
    g_Renderer_Multithreaded = true;
    s_FrameEngine->Tick();
    double wall0 = FrameClockSeconds(CLOCK_MONOTONIC);
    double process0 = FrameClockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    double render0 = s_FrameDrawThreadKnown.load() ? FrameClockSeconds(s_FrameDrawThreadClock) : 0.0;
    for (auto _ : state)
        s_FrameEngine->Tick();
    double render1 = s_FrameDrawThreadKnown.load() ? FrameClockSeconds(s_FrameDrawThreadClock) : 0.0;
    FrameReport(state, 1, FrameClockSeconds(CLOCK_MONOTONIC) - wall0, FrameClockSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0,
                render1 - render0);
}

// The recorded frames' calls, as they were made: each replay ends with a fence that the next one
// waits for, so one replay is drawn while the next is sent, as the engine's frames are.
void BM_ReplayFrame(benchmark::State& state)
{
    if (s_FrameRec.calls.empty())
    {
        state.SkipWithError("no frame was recorded");
        return;
    }
    GLsync previous = nullptr;
    auto replay = [&] {
        for (const std::function<void()>& call : s_FrameRec.calls)
            call();
        // What the frame made and kept is made again by the next replay.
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
        s_FrameRec.buffers.clear();
        s_FrameRec.textures.clear();
        s_FrameRec.framebuffers.clear();
        s_FrameRec.arrays.clear();
        s_FrameRec.syncs.clear();
        GLsync done = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
        if (previous != nullptr)
        {
            while (glClientWaitSync(previous, 0, 1000000000ull) == GL_TIMEOUT_EXPIRED)
                ;
            glDeleteSync(previous);
        }
        previous = done;
    };
    replay();
    double wall0 = FrameClockSeconds(CLOCK_MONOTONIC);
    double process0 = FrameClockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    double thread0 = FrameClockSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (auto _ : state)
        replay();
    while (glClientWaitSync(previous, 0, 1000000000ull) == GL_TIMEOUT_EXPIRED)
        ;
    glDeleteSync(previous);
    FrameReport(state, kFramesRecorded, FrameClockSeconds(CLOCK_MONOTONIC) - wall0, FrameClockSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0,
                FrameClockSeconds(CLOCK_THREAD_CPUTIME_ID) - thread0);
}

// Frames drawn on this thread (the renderer's switch off) and recorded, after two such frames, so
// that the context's own objects exist already.
void RecordFrames()
{
    g_Renderer_Multithreaded = false;
    s_FrameEngine->Tick();
    s_FrameEngine->Tick();
    s_FrameRecordThread = pthread_self();
    s_FrameRecording.store(1);
    for (int i = 0; i < kFramesRecorded; ++i)
        s_FrameEngine->Tick();
    s_FrameRecording.store(0);
    g_Renderer_Multithreaded = true;
    printf("FrameBench: recorded %zu GL calls of %d frames\n", s_FrameRec.calls.size(), kFramesRecorded);
}
// A case's counter (its real time for an empty name) under whatever arguments its name carries. The
// case's own name, the shortest of its runs' names, holds the median once repeated; 0 when it did not run.
double FrameCounter(RatioReporter& reporter, const std::string& benchmark, const std::string& counter)
{
    std::string own;
    for (const auto& run : reporter.realTime)
        if ((run.first == benchmark || run.first.compare(0, benchmark.size() + 1, benchmark + "/") == 0) &&
            (own.empty() || run.first.size() < own.size()))
            own = run.first;
    if (own.empty())
        return 0.0;
    return counter.empty() ? reporter.realTime[own] : reporter.Counter(own, counter);
}
} // namespace

BENCHMARK(BM_EngineFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(BenchMinTime(3.0));
BENCHMARK(BM_ReplayFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(BenchMinTime(3.0));

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    char nand[] = "/tmp/qm-framebench-XXXXXX";
    if (mkdtemp(nand) == nullptr)
        return 1;
    char program[] = "FrameBench";
    char discFlag[] = "--disc";
    char disc[] = QM_DISC_DIR;
    char nandFlag[] = "--nand";
    char headless[] = "--headless";
    char assertFlag[] = "--assert";
    char assertValue[] = "continue";
    char* engineArgs[] = {program, discFlag, disc, nandFlag, nand, headless, assertFlag, assertValue};
    int engineArgc = (int)(sizeof(engineArgs) / sizeof(engineArgs[0]));
    OSHostSetCommandLine(engineArgc, engineArgs);
    HostOptions options;
    if (!HostParseOptions(engineArgc, engineArgs, &options) || !HostCheckDisc(program, options))
        return 2;
    s_FrameMainThread = pthread_self();
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    OSInitFastCast();
    DVDSetAutoFatalMessaging(1);
    s_FrameEngine = new Engine;
    if (!s_FrameEngine->Initialize("Engine", nullptr, 0))
        return 1;
    // The level loaded and settled, and no frame lock: the frame's own cost.
    // A brief run only sees that the benchmark still runs.
    int warmUp = BenchMinTime(1.0) < 1.0 ? 30 : kFrameWarmUp;
    for (int i = 0; i < warmUp; ++i)
        s_FrameEngine->Tick();
    g_FPSLock = 0.0f;
    RecordFrames();

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double engineCpu = FrameCounter(reporter, "BM_EngineFrame", "cpu_ms");
    double replayCpu = FrameCounter(reporter, "BM_ReplayFrame", "cpu_ms");
    double renderCpu = FrameCounter(reporter, "BM_EngineFrame", "thread_cpu_ms");
    double replayThreadCpu = FrameCounter(reporter, "BM_ReplayFrame", "thread_cpu_ms");
    if (engineCpu > 0.0 && replayCpu > 0.0)
        printf("FrameBench: whole frame CPU %.2f ms, replay floor %.2f ms: ratio %.2f (goal <= 1.3)\n", engineCpu, replayCpu,
               engineCpu / replayCpu);
    else
        printf("FrameBench: whole frame: no result\n");
    if (renderCpu > 0.0 && replayThreadCpu > 0.0)
        printf("FrameBench: render thread CPU %.2f ms, replaying thread %.2f ms: ratio %.2f (goal <= 1.2)\n", renderCpu,
               replayThreadCpu, renderCpu / replayThreadCpu);
    else
        printf("FrameBench: render thread: no result\n");
    printf("FrameBench: wall per frame: engine %.2f ms, replay %.2f ms\n", FrameCounter(reporter, "BM_EngineFrame", "frame_ms"),
           FrameCounter(reporter, "BM_ReplayFrame", "frame_ms"));
    fflush(stdout);
    // The engine's threads are left to the process's end, as the program's shutdown is not what is measured.
    _exit(0);
}
