/*
 * Replaces movie text according to its first character and passes the kit's log on to the engine.
 * Localisation tables are searched in the order of the list, and the first one that knows the key
 * wins. One lock guards the list, because tables come and go while movies are being translated.
 */
#include "Engine/UI/SWFTranslator.h"

#include "Engine/Core/Debug.h"
#include "Engine/Data/LocalizeAsset.h"
#include "Engine/Data/RegistryBool.h"

extern RegistryBool g_SWF_ShowDebugOutput;
extern RegistryBool g_SWF_DebugLocalizedText;

SWFTranslator::SWFTranslator()
{
    m_Localizers.Init(32, -1, 2147483647);
}

// Keeps the bare pointer, so an asset must be removed before it is destroyed.
void SWFTranslator::AddLocalizeAsset(LocalizeAsset* pAsset)
{
    ScopeLock lock(m_Lock);
    m_Localizers.Add(pAsset);
}

void SWFTranslator::RemoveLocalizeAsset(LocalizeAsset* pAsset)
{
    ScopeLock lock(m_Lock);
    for (int i = 0; i < m_Localizers.GetSize(); ++i)
        if (m_Localizers[i] == pAsset)
        {
            m_Localizers.RemoveSorted(i);
            // Stops at the first match, so an asset added twice stays registered once.
            return;
        }
}

int SWFTranslator::GetNumLocalizeAssets()
{
    ScopeLock lock(m_Lock);
    return m_Localizers.GetSize();
}

void SWFTranslator::ConvertWCStoCS(const unsigned short* pWide, char* pOut)
{
    int n = 0;
    for (; pWide[n] != 0; ++n)
    {
        // Leaves room for the terminator: the loop stops at n = 511, so at most 511 characters are
        // kept and the zero goes into the last byte.
        if (n + 1 >= KEY_BUFFER_SIZE)
        {
            VX_ASSERT(0, "SWFTranslator::ConvertWCStoCS - Character String not large enough for translated Wide Character String\n");
            break;
        }
        VX_ASSERT(pWide[n] <= 255, "SWFTranslator::ConvertWCStoCS - Can't translate wide character to character.  Overflow.\n");
        // Only the low byte survives: 0x0141 would become 0x41, the letter A.
        pOut[n] = (char)(pWide[n] & 0xFF);
    }
    pOut[n] = '\0';
}

namespace
{
void SWFPutText(GFxWStringBuffer* pBuffer, const char* pText)
{
    std::u16string text;
    // Reading through unsigned char avoids sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(pText); *p != 0; ++p)
        text.push_back((char16_t)*p);
    pBuffer->SetString(text.c_str());
}
} // namespace

// Returns 1 when the buffer holds replacement text and 0 when the movie should keep its own, so a
// key found in no table stays visible as "$KEY".
int SWFTranslator::Translate(GFxWStringBuffer* pBuffer, const unsigned short* pKey)
{
    if (pBuffer == nullptr || pKey == nullptr)
        return 0;
    char key[KEY_BUFFER_SIZE];
    if (pKey[0] == '$')
    {
        ConvertWCStoCS(pKey + 1, key);
        // Held until the text is copied, since pFound points into a table that another thread
        // could otherwise remove meanwhile.
        ScopeLock lock(m_Lock);
        for (int i = 0; i < m_Localizers.GetSize(); ++i)
        {
            const unsigned char* pFound = static_cast<const unsigned char*>(m_Localizers[i]->GetString(key));
            if (pFound == nullptr)
                continue;
            // Tables hold big-endian units, possibly at odd addresses.
            std::u16string text;
            for (int n = 0;; ++n)
            {
                // Joined byte by byte, which works at odd addresses and on either byte order:
                // bytes 0x00 0x41 give 0x0041. A zero unit ends the text.
                char16_t unit = (char16_t)((pFound[2 * n] << 8) | pFound[2 * n + 1]);
                if (unit == 0)
                    break;
                text.push_back(unit);
            }
            pBuffer->SetString(text.c_str());
            return 1;
        }
        return 0;
    }
    if (pKey[0] == '~')
    {
        ConvertWCStoCS(pKey + 1, key);
        SWFPutText(pBuffer, key);
        return 1;
    }
    if (g_SWF_DebugLocalizedText)
    {
        SWFPutText(pBuffer, "NOT LOCALIZED");
        return 1;
    }
    return 0;
}

void SWFLog::LogMessageVarg(GFxLogConstants::LogMessageType type, const char* pFmt, va_list args)
{
    // A refused movie or action is always told: the movie goes on without it.
    if (type == GFxLogConstants::Log_Error)
    {
        StatusPrintfV(SU_Engine, SI_Warning, pFmt, args);
        return;
    }
    if (!g_SWF_ShowDebugOutput)
        return;
    // The prefix is printed by a call of its own because args matches only the kit's format
    // string.
    StatusPrintf(SU_Engine, SI_Info, "SWF:  ");
    StatusPrintfV(SU_Engine, SI_Info, pFmt, args);
}
