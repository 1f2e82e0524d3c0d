// A last-in-first-out stack of fixed depth over one list: the list's zero growth step refuses a push
// beyond the depth, and its index check refuses a pop from an empty stack.
#pragma once

#include "Engine/Containers/ContainerList.h"

template <typename T>
class ContainerStack
{
public:
    ContainerStack() {}

    void Init(int maxDepth) { m_Items.Init(maxDepth, 0, maxDepth); }
    void UnInit() { m_Items.UnInit(); }

    void Push(const T& item) { m_Items.Add(item); }
    T    Pop() { return m_Items.Remove(m_Items.GetSize() - 1); }
    T    Top() const { return m_Items.Get(m_Items.GetSize() - 1); }
    int  GetSize() const { return m_Items.GetSize(); }

private:
    ContainerList<T> m_Items;
};
