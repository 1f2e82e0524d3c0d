// Stand-in for the console SDK's settings module: the console's language, from --language.
#pragma once

#include <stdint.h>

enum
{
    SC_LANG_JAPANESE = 0,
    SC_LANG_ENGLISH = 1,
    SC_LANG_GERMAN = 2,
    SC_LANG_FRENCH = 3,
    SC_LANG_SPANISH = 4,
    SC_LANG_ITALIAN = 5,
    SC_LANG_DUTCH = 6,
    SC_LANG_SIMP_CHINESE = 7,
    SC_LANG_TRAD_CHINESE = 8,
    SC_LANG_KOREAN = 9
};

uint8_t SCGetLanguage(void);

// Host control: the language of a name or code in any case ("English", "en"); 0 when unknown.
int SCHostLanguageOf(const char* pName, uint8_t* pLanguage);

enum
{
    SC_ASPECT_RATIO_4x3 = 0,
    SC_ASPECT_RATIO_16x9 = 1
};

// From --aspect.
uint8_t SCGetAspectRatio(void);
