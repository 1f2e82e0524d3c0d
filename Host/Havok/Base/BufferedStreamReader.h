// Reads another reader through a buffer, so that loaders may ask for a few bytes at a time.
#pragma once

#include "Host/Havok/Base/StreamReader.h"

#include <string.h>

#include <vector>

class hkBufferedStreamReader : public hkStreamReader
{
public:
    // The inner reader is not owned and outlives this one.
    hkBufferedStreamReader(hkStreamReader* inner, int bufferSize = 4096)
        : m_inner(inner), m_buffer(bufferSize > 0 ? bufferSize : 4096), m_pos(0), m_end(0)
    {
    }

    hkBool isOk() const override { return m_pos < m_end || (m_inner != nullptr && m_inner->isOk()); }

    int read(void* buf, int nbytes) override
    {
        char* pOut = static_cast<char*>(buf);
        int   total = 0;
        while (total < nbytes)
        {
            if (m_pos == m_end)
            {
                // A large request skips the buffer.
                if (nbytes - total >= (int)m_buffer.size())
                {
                    int got = m_inner != nullptr ? m_inner->read(pOut + total, nbytes - total) : 0;
                    if (got <= 0)
                        break;
                    total += got;
                    continue;
                }
                int got = m_inner != nullptr ? m_inner->read(m_buffer.data(), (int)m_buffer.size()) : 0;
                if (got <= 0)
                    break;
                m_pos = 0;
                m_end = got;
            }
            int take = m_end - m_pos < nbytes - total ? m_end - m_pos : nbytes - total;
            memcpy(pOut + total, m_buffer.data() + m_pos, (size_t)take);
            m_pos += take;
            total += take;
        }
        return total;
    }

private:
    hkStreamReader*   m_inner;
    std::vector<char> m_buffer;
    int               m_pos;
    int               m_end;
};
