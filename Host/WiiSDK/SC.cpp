/*
 * Answers the console's language and aspect ratio settings from the host options. The language is
 * looked up in a table by full name or short code, while the aspect ratio is a plain choice of
 * two.
 */
#include "Host/WiiSDK/SC.h"
#include "Host/HostOptions.h"

#include <strings.h>

namespace
{
struct LanguageName
{
    const char* pName;
    const char* pCode;
    uint8_t     language;
};

const LanguageName kLanguages[] = {
    {"Japanese", "ja", SC_LANG_JAPANESE},     {"English", "en", SC_LANG_ENGLISH},
    {"German", "de", SC_LANG_GERMAN},         {"French", "fr", SC_LANG_FRENCH},
    {"Spanish", "es", SC_LANG_SPANISH},       {"Italian", "it", SC_LANG_ITALIAN},
    {"Dutch", "nl", SC_LANG_DUTCH},           {"SimplifiedChinese", "zh_CN", SC_LANG_SIMP_CHINESE},
    {"TraditionalChinese", "zh_TW", SC_LANG_TRAD_CHINESE}, {"Korean", "ko", SC_LANG_KOREAN},
};
} // namespace

// Case is ignored, so "german" and "DE" both give SC_LANG_GERMAN. On a null or unknown name
// *pLanguage stays untouched, which lets SCGetLanguage preset its default and ignore the result.
int SCHostLanguageOf(const char* pName, uint8_t* pLanguage)
{
    if (pName == nullptr)
        return 0;
    for (const LanguageName& entry : kLanguages)
    {
        if (strcasecmp(pName, entry.pName) == 0 || strcasecmp(pName, entry.pCode) == 0)
        {
            *pLanguage = entry.language;
            return 1;
        }
    }
    return 0;
}

// The options refuse an unknown name; without one the console's default, English, holds.
uint8_t SCGetLanguage(void)
{
    uint8_t language = SC_LANG_ENGLISH;
    SCHostLanguageOf(HostGetOptions()->pLanguage, &language);
    return language;
}

uint8_t SCGetAspectRatio(void)
{
    return HostGetOptions()->wideAspect ? SC_ASPECT_RATIO_16x9 : SC_ASPECT_RATIO_4x3;
}
