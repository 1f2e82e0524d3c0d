// Signature texts of event handlers, spelled from explicit per-type names at compile time.
// "void (*)(EntityHandle *, float)" is the same text for a registration, a static or member handler
// and a send with those argument types; an argument type without a name does not compile.
#pragma once

#include <string.h>

// N counts the terminating NUL.
template <unsigned N>
struct EventText
{
    char m_Chars[N];
};

template <unsigned N>
constexpr EventText<N> EventLiteral(const char (&text)[N])
{
    EventText<N> result{};
    for (unsigned i = 0; i < N; ++i)
        result.m_Chars[i] = text[i];
    return result;
}

template <unsigned A, unsigned B>
constexpr EventText<A + B - 1> EventConcat(const EventText<A>& a, const EventText<B>& b)
{
    EventText<A + B - 1> result{};
    for (unsigned i = 0; i + 1 < A; ++i)
        result.m_Chars[i] = a.m_Chars[i];
    for (unsigned i = 0; i < B; ++i)
        result.m_Chars[A - 1 + i] = b.m_Chars[i];
    return result;
}

// Left undefined: every type that travels in an event names itself below or next to its class.
template <typename T>
struct EventTypeName;

template <typename T>
struct EventTypeName<T*>
{
    static constexpr auto Text = EventConcat(EventTypeName<T>::Text, EventLiteral(" *"));
};

template <typename T>
struct EventTypeName<const T>
{
    static constexpr auto Text = EventConcat(EventLiteral("const "), EventTypeName<T>::Text);
};

// Must be used at global scope; the text is the type as written.
#define EVENT_TYPE_NAME(type)                                                                          \
    template <>                                                                                        \
    struct EventTypeName<type>                                                                         \
    {                                                                                                  \
        static constexpr auto Text = EventLiteral(#type);                                              \
    }

// The engine's argument vocabulary; the classes need not be complete to be named.
class AIPathEntity;
class AssetDesc;
class AssetHandle;
class CameraBehavior;
class Entity;
class EntityHandle;
class Matrix;
class NetworkMessage;
class Projectile;
class RegionCamera;
class Vector;

EVENT_TYPE_NAME(void);
EVENT_TYPE_NAME(bool);
EVENT_TYPE_NAME(char);
EVENT_TYPE_NAME(int);
EVENT_TYPE_NAME(unsigned int);
EVENT_TYPE_NAME(unsigned long);
EVENT_TYPE_NAME(float);
EVENT_TYPE_NAME(AIPathEntity);
EVENT_TYPE_NAME(AssetDesc);
EVENT_TYPE_NAME(AssetHandle);
EVENT_TYPE_NAME(CameraBehavior);
EVENT_TYPE_NAME(Entity);
EVENT_TYPE_NAME(EntityHandle);
EVENT_TYPE_NAME(Matrix);
EVENT_TYPE_NAME(NetworkMessage);
EVENT_TYPE_NAME(Projectile);
EVENT_TYPE_NAME(RegionCamera);
EVENT_TYPE_NAME(Vector);

template <typename... A>
struct EventParamText;

template <>
struct EventParamText<>
{
    static constexpr auto Text = EventLiteral("");
};

template <typename T>
struct EventParamText<T>
{
    static constexpr auto Text = EventTypeName<T>::Text;
};

template <typename T, typename U, typename... R>
struct EventParamText<T, U, R...>
{
    static constexpr auto Text =
        EventConcat(EventConcat(EventTypeName<T>::Text, EventLiteral(", ")), EventParamText<U, R...>::Text);
};

template <typename F>
struct EventSignature;

template <typename... A>
struct EventSignature<void (*)(A...)>
{
    static constexpr auto Text =
        EventConcat(EventConcat(EventLiteral("void (*)("), EventParamText<A...>::Text), EventLiteral(")"));
    static const char* Get() { return Text.m_Chars; }
};

// A member handler spells the same text as the free function with its parameters.
template <typename C, typename... A>
struct EventSignature<void (C::*)(A...)> : EventSignature<void (*)(A...)>
{
};

// Texts are equal by content; one instance usually shares one address, which spares the compare.
inline int EventSignaturesMatch(const char* pA, const char* pB)
{
    return pA == pB || strcmp(pA, pB) == 0;
}
