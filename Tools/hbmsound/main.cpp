// hbmsound IN.sound OUT.arc: makes the HOME menu's sound archive from a short description, one
// sound a line: name, sample rate, level (0..1), then notes as frequency:milliseconds. Each note is
// a sine with a little of its octave, rising in 3 ms and decaying over its length; the archive's
// form is the one the menu reads (see Host/WiiSDK/HBM/HBM.cpp).
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace
{
// Renders lines of notes into 16-bit samples and writes them, high byte first, behind a table of
// fixed-size entries. main reads the description line by line; ParseLine checks the fields and
// fills a Sound, calling AddNote for each note, and AddNote appends to that sound's samples, so
// notes play one after another. The archive is built in memory and its file opened only after
// every line has been accepted, so bad input leaves an earlier archive untouched.
const int kMaxSounds = 16;

struct Sound
{
    std::string          name;
    uint32_t             rate = 0;
    std::vector<int16_t> samples;
};

// Appends at the end, so the order of the calls is the layout of the file.
void PutU32(std::vector<uint8_t>* pOut, uint32_t v)
{
    pOut->push_back((uint8_t)(v >> 24));
    pOut->push_back((uint8_t)(v >> 16));
    pOut->push_back((uint8_t)(v >> 8));
    pOut->push_back((uint8_t)v);
}

// pSound->rate must be set before the call, as both the length and the pitch depend on it.
void AddNote(Sound* pSound, double frequency, double milliseconds, double level)
{
    const double kPi = 3.14159265358979323846;
    // At 32000 samples a second, 100 ms gives 3200 samples, and the attack below takes 96 of them.
    // A fraction of a sample is dropped.
    size_t count = (size_t)(pSound->rate * milliseconds / 1000.0);
    double attack = pSound->rate * 0.003;
    for (size_t n = 0; n < count; ++n)
    {
        double t = (double)n / pSound->rate;
        // Rises in a straight line from 0, then falls exponentially. With 3200 samples and an
        // attack of 96, the last ones are near exp(-3.88), about 2% of the peak, so the note ends
        // without a loud step.
        double envelope = n < attack ? n / attack : exp(-4.0 * (n - attack) / (double)count);
        // The two weights add up to 1, so with a level of at most 1 the product stays within 16
        // bits. Frequency 0 gives silence, which serves as a rest.
        double wave = frequency > 0.0 ? 0.8 * sin(2.0 * kPi * frequency * t) + 0.2 * sin(4.0 * kPi * frequency * t) : 0.0;
        pSound->samples.push_back((int16_t)lrint(32767.0 * level * envelope * wave));
    }
}

// 1 with *pSound filled; 0 with a message naming the line's fault.
int ParseLine(char* pLine, int lineNumber, Sound* pSound)
{
    char* pSave = nullptr;
    // strtok_r cuts the caller's buffer in place and pName points into it, so the name is copied
    // into the Sound below.
    const char* pName = strtok_r(pLine, " \t", &pSave);
    const char* pRate = strtok_r(nullptr, " \t", &pSave);
    const char* pLevel = strtok_r(nullptr, " \t", &pSave);
    if (pName == nullptr || pRate == nullptr || pLevel == nullptr)
    {
        fprintf(stderr, "hbmsound: line %d: expected a name, a sample rate, a level and notes\n", lineNumber);
        return 0;
    }
    // Leaves at least one zero byte in the 16-byte name field that main writes.
    if (strlen(pName) > 15)
    {
        fprintf(stderr, "hbmsound: line %d: the name %s is longer than 15 characters\n", lineNumber, pName);
        return 0;
    }
    char* pEnd = nullptr;
    long rate = strtol(pRate, &pEnd, 10);
    double level = strtod(pLevel, nullptr);
    // *pEnd refuses a rate with trailing characters. The level test is written as a negated range
    // so that a NaN fails it too.
    if (*pEnd != '\0' || rate < 4000 || rate > 48000 || !(level > 0.0 && level <= 1.0))
    {
        fprintf(stderr, "hbmsound: line %d: the rate must be 4000..48000 and the level 0..1\n", lineNumber);
        return 0;
    }
    pSound->name = pName;
    pSound->rate = (uint32_t)rate;
    for (const char* pNote = strtok_r(nullptr, " \t", &pSave); pNote != nullptr; pNote = strtok_r(nullptr, " \t", &pSave))
    {
        double frequency = 0.0, milliseconds = 0.0;
        // The frequency must stay below half the sample rate, the highest pitch the samples can
        // carry: under 16000 at a rate of 32000.
        if (sscanf(pNote, "%lf:%lf", &frequency, &milliseconds) != 2 || frequency < 0.0 ||
            frequency >= rate / 2.0 || milliseconds <= 0.0 || milliseconds > 2000.0)
        {
            fprintf(stderr, "hbmsound: line %d: the note %s is not frequency:milliseconds\n", lineNumber, pNote);
            return 0;
        }
        AddNote(pSound, frequency, milliseconds, level);
    }
    if (pSound->samples.empty())
    {
        fprintf(stderr, "hbmsound: line %d: the sound %s has no notes\n", lineNumber, pName);
        return 0;
    }
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf(stderr, "usage: hbmsound IN.sound OUT.arc\n");
        return 2;
    }
    FILE* pIn = fopen(argv[1], "r");
    if (pIn == nullptr)
    {
        fprintf(stderr, "hbmsound: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<Sound> sounds;
    char line[1024];
    int lineNumber = 0;
    int ok = 1;
    while (ok && fgets(line, sizeof(line), pIn) != nullptr)
    {
        ++lineNumber;
        // Cuts the line at its end or at the first '#', so a line holding only a comment becomes
        // blank and is skipped.
        line[strcspn(line, "\r\n#")] = '\0';
        if (strspn(line, " \t") == strlen(line))
            continue;
        Sound sound;
        ok = ParseLine(line, lineNumber, &sound);
        if (ok && (int)sounds.size() == kMaxSounds)
        {
            fprintf(stderr, "hbmsound: line %d: more than %d sounds\n", lineNumber, kMaxSounds);
            ok = 0;
        }
        if (ok)
            sounds.push_back(sound);
    }
    fclose(pIn);
    if (!ok)
        return 1;

    const char kHeader[] = "QMHBM SOUND 1\n";
    // The - 1 leaves out the string's closing zero, so the header is 14 bytes.
    std::vector<uint8_t> out(kHeader, kHeader + sizeof(kHeader) - 1);
    PutU32(&out, (uint32_t)sounds.size());
    // Offsets count from the start of the file. An entry is 16 bytes of name and three 4-byte
    // numbers, 28 in all, so with two sounds the first samples begin at 14 + 4 + 56 = 74.
    uint32_t offset = (uint32_t)(out.size() + 28 * sounds.size());
    for (const Sound& sound : sounds)
    {
        char name[16] = {};
        memcpy(name, sound.name.c_str(), sound.name.size());
        out.insert(out.end(), name, name + sizeof(name));
        PutU32(&out, sound.rate);
        PutU32(&out, offset);
        PutU32(&out, (uint32_t)sound.samples.size());
        offset += (uint32_t)(2 * sound.samples.size());
    }
    // Must go through the sounds in the same order as the table above, or the offsets would point
    // at the wrong samples.
    for (const Sound& sound : sounds)
        for (int16_t sample : sound.samples)
        {
            // The cast to uint16_t comes before the shift so that a negative sample keeps its bit
            // pattern: -2 is 0xFFFE and is written as FF FE.
            out.push_back((uint8_t)((uint16_t)sample >> 8));
            out.push_back((uint8_t)sample);
        }

    FILE* pOut = fopen(argv[2], "wb");
    if (pOut == nullptr || fwrite(out.data(), 1, out.size(), pOut) != out.size() || fclose(pOut) != 0)
    {
        fprintf(stderr, "hbmsound: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
