// Effect assets from a text description: the effect document the engine's effect asset reads. Kept
// in a header, like the other documents, so tests, seeds and benchmarks build theirs with it.
#pragma once

#include "ObjectDocument.h"

#include "Engine/Data/XMLBuilder.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Math/Vector.h"

#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <sstream>
#include <vector>

#include <string>

namespace EffectWriter
{
inline const char* const kSyntax =
    "effect description, one item a line (a # starts a comment line):\n"
    "  lod D                    camera distance beyond which the effect is parked (default 10000)\n"
    "  min D                    camera distance within which it is paused (default 0)\n"
    "  frameset NAME MATERIAL [rate FPS] [atlas COLS ROWS]\n"
    "                           frames of a texture atlas, read row by row (default one frame)\n"
    "  frame U0 V0 U1 V1        a frame of the last frame set, given outright\n"
    "  modelset NAME            a model set; then one line per model:\n"
    "  model MODEL [MATERIAL...]  a model of the database and one material per surface\n"
    "  element 2d|3d|ref [off]  a 2D or 3D particle system or a reference, after the sets; its keys\n"
    "                           follow on its lines up to the next element:\n"
    "    frameset NAME | modelset NAME | effect NAME   what it draws or plays\n"
    "    duration A B, start A B, rate A B, life A B, speed A B, size A B, spin A B (ranges)\n"
    "    max N, cone R, drag K, spindrag R, aspect A, growth G, fade IN OUT\n"
    "    volume X Y Z, direction X Y Z, gravity X Y Z, at X Y Z (its place in the effect),\n"
    "    scale S (of its frame: a 3D system's models, emitter box and speeds with it)\n"
    "    local 0|1, follow 0|1, tumble 0|1, face 0|1, physics 0|1, ownduration 0|1\n"
    "    color1..color4 R G B (0..1), alpha1..alpha4 A\n";

namespace Detail
{
// One element as read, its keys still unchecked words in the order given. WriteElement checks them
// later, when the line numbers are gone, so its errors name the element's kind instead.
struct EffectElementText
{
    std::string                                     kind;
    int                                             enabled = 1;
    std::vector<std::pair<std::string, std::vector<std::string>>> keys;
};

struct EffectFrameSetText
{
    std::string        name, material;
    float              rate = 0.0f;
    // Left to right and top to bottom as U0 V0 U1 V1. When empty, Write puts in one frame that
    // covers the whole texture.
    std::vector<float> frames;   // four a frame
};

struct EffectModelText
{
    std::string              model;
    std::vector<std::string> materials;
};

struct EffectModelSetText
{
    std::string                  name;
    std::vector<EffectModelText> models;
};

// A stable id for a set's name, as the editor's GUIDs are written.
inline std::string SetGuid(const std::string& name)
{
    // The id depends on nothing but the name, so an element's reference and the set's own entry
    // agree without any lookup. Changing this calculation changes the ids in newly written
    // documents.
    unsigned long long h = 1469598103934665603ull;
    for (unsigned char c : name)
        h = (h ^ c) * 1099511628211ull;
    char text[64];
    // The low 48 bits of the hash fill the last twelve hex digits, padded with zeros; the rest of
    // the id is fixed.
    snprintf(text, sizeof(text), "6f1c2a10-e1e1-4c6e-9d00-%012llx", h & 0xFFFFFFFFFFFFull);
    return text;
}

inline void AddString(XMLBuilder& doc, void* hParent, const char* pName, const char* pType, const std::string& value)
{
    doc.SetTagValue(ObjectDocument::AddMember(doc, hParent, pName, pType), value.c_str());
}

inline void AddBool(XMLBuilder& doc, void* hParent, const char* pName, int value)
{
    doc.SetTagValueBOOL(ObjectDocument::AddMember(doc, hParent, pName, "System.Boolean"), &value, 1);
}

inline void AddVector(XMLBuilder& doc, void* hParent, const char* pName, const Vector& value)
{
    doc.SetTagValue(ObjectDocument::AddMember(doc, hParent, pName, "Microsoft.DirectX.Vector3"), &value, 1);
}

inline void AddMatrix(XMLBuilder& doc, void* hParent, const char* pName, const Matrix& value)
{
    doc.SetTagValue(ObjectDocument::AddMember(doc, hParent, pName, "Microsoft.DirectX.Matrix"), &value, 1);
}

// Takes components of 0 to 1, clamps those outside and rounds to the nearest byte. The alpha byte
// is always full, as transparency has its own alpha1 to alpha4 keys. For example 1, 0.5, 0 becomes
// 0xFFFF8000.
inline void AddColor(XMLBuilder& doc, void* hParent, const char* pName, float r, float g, float b)
{
    auto byte = [](float v) { return (unsigned int)(v <= 0.0f ? 0 : v >= 1.0f ? 255 : (int)(v * 255.0f + 0.5f)); };
    int  argb = (int)(0xFF000000u | (byte(r) << 16) | (byte(g) << 8) | byte(b));
    doc.SetTagValue(ObjectDocument::AddMember(doc, hParent, pName, "System.Drawing.Color"), &argb, 1);
}

// Reads exactly n words into pOut, which must have room for n floats. On failure it returns 0 with
// a message that names the key, and pOut may be partly filled.
inline int Floats(const std::vector<std::string>& v, size_t n, float* pOut, std::string* pError, const std::string& key)
{
    if (v.size() != n)
    {
        *pError = "'" + key + "' takes " + std::to_string(n) + " numbers";
        return 0;
    }
    for (size_t i = 0; i < n; ++i)
    {
        char* pEnd = nullptr;
        pOut[i] = strtof(v[i].c_str(), &pEnd);
        // The word must be used up entirely, so "1.5x" is refused and not read as 1.5.
        if (pEnd == v[i].c_str() || *pEnd != '\0')
        {
            *pError = "'" + key + "': '" + v[i] + "' is no number";
            return 0;
        }
    }
    return 1;
}

// Writes the element's members part by part; 0 with the reason for a key it does not know.
inline int WriteElement(XMLBuilder& doc, void* hList, const EffectElementText& e, std::string* pError)
{
    // A particle element is nested three deep: its own part, the system part as its BaseClass, and
    // the common part as the BaseClass of that. A reference has no system part, so hSystem is null
    // and must not be written to for it.
    const bool  particles = e.kind != "ref";
    const char* pType = e.kind == "2d"   ? "VX.Data.Asset.Effect.ParticleSystem2DElementData"
                        : e.kind == "3d" ? "VX.Data.Asset.Effect.ParticleSystem3DElementData"
                                         : "VX.Data.Asset.Effect.EffectReferenceElementData";
    void* hOwn = ObjectDocument::AddMember(doc, hList, "Element", pType);
    void* hSystem = particles ? ObjectDocument::AddMember(doc, hOwn, "BaseClass",
                                                          "VX.Data.Asset.Effect.ParticleSystemElementData")
                              : nullptr;
    void* hBase = ObjectDocument::AddMember(doc, particles ? hSystem : hOwn, "BaseClass",
                                            "VX.Data.Asset.Effect.ElementData");
    // Gathered over the 'at' and 'scale' keys and written once after the loop.
    Matrix local = Math::IdentityMatrix;
    // system is 1 for members of the system part and 0 for the common part, which is why
    // 'duration' and 'start' also work on a reference.
    struct Range { const char* key; const char* min; const char* max; int system; };
    const Range kRanges[] = {{"duration", "DurationMin", "DurationMax", 0}, {"start", "StartTimeMin", "StartTimeMax", 0},
                             {"rate", "EmissionRateMin", "EmissionRateMax", 1}, {"life", "LifeSpanMin", "LifeSpanMax", 1},
                             {"speed", "EmissionSpeedMin", "EmissionSpeedMax", 1}, {"size", "SizeMin", "SizeMax", 1},
                             {"spin", "RotationSpeedMin", "RotationSpeedMax", 1}, {"fade", "FadeIn", "FadeOut", 1}};
    struct One { const char* key; const char* name; int where; };   // 1 system part, 2 own part
    const One kOnes[] = {{"cone", "EmissionCone", 1}, {"drag", "ForceDrag", 1}, {"spindrag", "RotationDrag", 1},
                         {"aspect", "AspectRatio", 2}, {"growth", "GrowthRate", 2}, {"alpha1", "Alpha1", 2},
                         {"alpha2", "Alpha2", 2}, {"alpha3", "Alpha3", 2}, {"alpha4", "Alpha4", 2}};
    const One kVectors[] = {{"volume", "EmitterVolume", 1}, {"direction", "EmissionDirection", 1},
                            {"gravity", "ForceGravity", 1}};
    const One kBools[] = {{"local", "InLocalSpace", 1}, {"follow", "RotationSpeedSpaceFollow", 1},
                          {"tumble", "RotationInitialize", 1}, {"face", "FaceCamera", 2},
                          {"physics", "SimulatePhysics", 2}, {"ownduration", "EffectDefinesDuration", 2}};
    // A key is looked up in the tables first and then in the chain of special cases. Members are
    // added in the order of the keys, and a key given twice is added twice.
    for (const auto& kv : e.keys)
    {
        const std::string& key = kv.first;
        const auto&        v = kv.second;
        float              f[3];
        bool               done = false;
        for (const Range& r : kRanges)
            if (key == r.key)
            {
                // *pError has to be empty when WriteElement is called. If it is still empty here,
                // the element is of the wrong kind; otherwise Floats has left its own message,
                // which is kept.
                if ((r.system && !particles) || !Floats(v, 2, f, pError, key))
                    return *pError = pError->empty() ? "'" + key + "' is for particle systems" : *pError, 0;
                void* hPart = r.system ? hSystem : hBase;
                ObjectDocument::AddFloat(doc, hPart, r.min, f[0]);
                ObjectDocument::AddFloat(doc, hPart, r.max, f[1]);
                done = true;
            }
        for (const One& o : kOnes)
            if (!done && key == o.key)
            {
                if (!particles || !Floats(v, 1, f, pError, key))
                    return *pError = pError->empty() ? "'" + key + "' is for particle systems" : *pError, 0;
                ObjectDocument::AddFloat(doc, o.where == 1 ? hSystem : hOwn, o.name, f[0]);
                done = true;
            }
        for (const One& o : kVectors)
            if (!done && key == o.key)
            {
                if (!particles || !Floats(v, 3, f, pError, key))
                    return *pError = pError->empty() ? "'" + key + "' is for particle systems" : *pError, 0;
                AddVector(doc, hSystem, o.name, Vector(f[0], f[1], f[2]));
                done = true;
            }
        for (const One& o : kBools)
            if (!done && key == o.key)
            {
                // There is no test for particle systems here, so a reference accepts these keys
                // too; all of its flags go to its own part.
                if (!Floats(v, 1, f, pError, key))
                    return 0;
                AddBool(doc, o.where == 1 && particles ? hSystem : hOwn, o.name, f[0] != 0.0f);
                done = true;
            }
        if (done)
            continue;
        // In this chain a failed Floats makes its condition false, and control falls through to
        // the last branch with the message already set. The count is cut to a whole number: 12.9
        // gives 12.
        if (key == "max" && particles && Floats(v, 1, f, pError, key))
            ObjectDocument::AddInt(doc, hSystem, "MaxParticles", (int)f[0]);
        else if (key == "at" && Floats(v, 3, f, pError, key))
            local.SetTranslation(Vector(f[0], f[1], f[2], 1.0f));
        else if (key == "scale" && Floats(v, 1, f, pError, key))
        {
            // Scales the element's frame: a 3D system's models, its emitter box and its speeds.
            Vector t;
            // The matrix is rebuilt around the translation found so far, so an earlier 'at'
            // survives. 'at 1 2 3' followed by 'scale 2' gives 2 on the diagonal and 1 2 3 as the
            // translation. A second 'scale' replaces the first and does not multiply it.
            local.GetTranslation(&t);
            local = Matrix(Vector(f[0], 0.0f, 0.0f), Vector(0.0f, f[0], 0.0f), Vector(0.0f, 0.0f, f[0]), t);
        }
        else if (key.size() == 6 && key.compare(0, 5, "color") == 0 && key[5] >= '1' && key[5] <= '4' &&
                 Floats(v, 3, f, pError, key))
            AddColor(doc, hOwn, ("Color" + key.substr(5)).c_str(), f[0], f[1], f[2]);
        else if (key == "frameset" && e.kind == "2d" && v.size() == 1)
            AddString(doc, hOwn, "FrameSetGuid", "System.Guid", SetGuid(v[0]));
        else if (key == "modelset" && e.kind == "3d" && v.size() == 1)
            AddString(doc, hOwn, "ModelSetGuid", "System.Guid", SetGuid(v[0]));
        else if (key == "material" && e.kind == "2d" && v.size() == 1)
            AddString(doc, hOwn, "MaterialAsset", "VX.Utility.IntermediateAsset", v[0] + ".material");
        else if (key == "effect" && e.kind == "ref" && v.size() == 1)
            AddString(doc, hOwn, "ReferenceEffectAsset", "VX.Utility.IntermediateAsset", v[0] + ".effect");
        else
        {
            // Empty means no number was at fault: the key is unknown, belongs to another kind of
            // element or has the wrong count of names.
            if (pError->empty())
                *pError = "'" + key + "' is not a key of a " + e.kind + " element";
            return 0;
        }
    }
    // Written even if neither 'at' nor 'scale' was given, as the identity then.
    AddMatrix(doc, particles ? hSystem : hOwn, "LocalMatrix", local);
    return 1;
}
} // namespace Detail

// Parses the whole text into lists first and builds the document afterwards, because elements come
// last in the text but first in the document. Returns the document's bytes, or an empty string
// with the reason in *pError. The caller passes an empty *pError, on which WriteElement depends.
inline std::string Write(const std::string& text, std::string* pError)
{
    using namespace Detail;
    std::vector<EffectElementText>  elements;
    std::vector<EffectFrameSetText> frameSets;
    std::vector<EffectModelSetText> modelSets;
    // Zero stands for not given, and the member is then left out of the document.
    float                           lod = 0.0f, minimum = 0.0f;
    std::istringstream              lines(text);
    std::string                     line;
    int                             number = 0;
    // Tells which item the following lines belong to. An open element takes nearly every line; an
    // open model set is what allows 'model' lines.
    enum { None, InElement, InModelSet } open = None;
    while (std::getline(lines, line))
    {
        // Counted before blank and comment lines are skipped, so messages match the lines of the
        // text.
        ++number;
        std::istringstream       words(line);
        std::vector<std::string> w;
        // Words are split at white space, so a name cannot contain a blank.
        for (std::string word; words >> word;)
            w.push_back(word);
        // A # counts only as the first character of the first word; later in a line it is part of
        // an ordinary word.
        if (w.empty() || w[0][0] == '#')
            continue;
        const std::string at = "line " + std::to_string(number) + ": ";
        std::vector<std::string> rest(w.begin() + 1, w.end());
        float                    f[4];
        // Once an element is open, each line that does not start another one is taken as its key.
        // 'frameset' and 'modelset' then name a set to draw and do not declare one, which is why
        // the sets have to come before the elements.
        if (open == InElement && w[0] != "element")
            elements.back().keys.push_back({w[0], rest});
        else if (w[0] == "lod" || w[0] == "min")
        {
            if (!Floats(rest, 1, f, pError, w[0]))
                return *pError = at + *pError, std::string();
            (w[0] == "lod" ? lod : minimum) = f[0];
            // Closes an open model set, so a 'model' line after this one is refused.
            open = None;
        }
        else if (w[0] == "frameset" && open != InElement)
        {
            if (w.size() < 3)
                return *pError = at + "frameset NAME MATERIAL ...", std::string();
            EffectFrameSetText set;
            set.name = w[1];
            set.material = w[2];
            for (size_t i = 3; i < w.size(); ++i)
            {
                // The bounds test sends a 'rate' with no value after it to the unknown word error.
                // The value itself is skipped by the ++i.
                if (w[i] == "rate" && i + 1 < w.size())
                    set.rate = strtof(w[++i].c_str(), nullptr);
                else if (w[i] == "atlas" && i + 2 < w.size())
                {
                    int cols = atoi(w[i + 1].c_str()), rows = atoi(w[i + 2].c_str());
                    // Steps over both numbers; the loop's own ++i then moves past the last of
                    // them.
                    i += 2;
                    if (cols <= 0 || rows <= 0 || cols * rows > 256)
                        return *pError = at + "an atlas has 1 to 256 frames", std::string();
                    // Row by row, as fractions of the texture. With 4 columns and 2 rows, the
                    // third frame of the second row is 0.5 0.5 0.75 1.
                    for (int r = 0; r < rows; ++r)
                        for (int c = 0; c < cols; ++c)
                            set.frames.insert(set.frames.end(), {(float)c / cols, (float)r / rows,
                                                                 (float)(c + 1) / cols, (float)(r + 1) / rows});
                }
                else
                    return *pError = at + "unknown frameset word '" + w[i] + "'", std::string();
            }
            // Added only when the whole line has been understood; 'frame' lines then extend this
            // last set.
            frameSets.push_back(set);
            open = None;
        }
        else if (w[0] == "frame" && open == None && !frameSets.empty())
        {
            // Frames given outright come after those of an atlas, if the set has one.
            if (!Floats(rest, 4, f, pError, "frame"))
                return *pError = at + *pError, std::string();
            frameSets.back().frames.insert(frameSets.back().frames.end(), f, f + 4);
        }
        else if (w[0] == "modelset" && w.size() == 2)
        {
            // The 'model' lines that follow go to this set, until a line of another kind closes
            // it.
            modelSets.push_back(EffectModelSetText{w[1], {}});
            open = InModelSet;
        }
        else if (w[0] == "model" && open == InModelSet && w.size() >= 2)
            modelSets.back().models.push_back(EffectModelText{w[1], std::vector<std::string>(w.begin() + 2, w.end())});
        else if (w[0] == "element" && w.size() >= 2 && (w[1] == "2d" || w[1] == "3d" || w[1] == "ref"))
        {
            EffectElementText e;
            e.kind = w[1];
            // Only the word 'off' disables an element. It is still written in full, with its flag
            // in a separate list.
            e.enabled = !(w.size() >= 3 && w[2] == "off");
            elements.push_back(e);
            open = InElement;
        }
        else
            return *pError = at + "'" + w[0] + "' is not understood here", std::string();
    }

    XMLBuilder doc;
    void*      hRoot = doc.AddTag(nullptr, "Effect");
    void*      hElements = ObjectDocument::AddList(doc, hRoot, "Elements");
    // The first faulty element ends the work, and the partly built document is dropped.
    for (const EffectElementText& e : elements)
        if (!WriteElement(doc, hElements, e, pError))
            return *pError = "element " + e.kind + ": " + *pError, std::string();
    // Runs parallel to the Elements list: entry i here belongs to element i there, so both loops
    // must go through the elements in the same order.
    void* hEnabled = ObjectDocument::AddList(doc, hRoot, "ElementEnabled");
    for (const EffectElementText& e : elements)
        AddBool(doc, hEnabled, "Element", e.enabled);
    void* hFrameSets = ObjectDocument::AddList(doc, hRoot, "FrameSets");
    for (const EffectFrameSetText& set : frameSets)
    {
        void* hSet = ObjectDocument::AddMember(doc, hFrameSets, "Element", "VX.Data.Asset.Effect.FrameSetData");
        void* hFrames = ObjectDocument::AddList(doc, hSet, "Frames");
        // A set with neither an atlas nor 'frame' lines gets the full texture, 0 0 to 1 1.
        std::vector<float> frames = set.frames.empty() ? std::vector<float>{0, 0, 1, 1} : set.frames;
        // Takes four floats at a time, and the i + 3 test keeps the reads inside the vector.
        for (size_t i = 0; i + 3 < frames.size(); i += 4)
        {
            void* hFrame = ObjectDocument::AddMember(doc, hFrames, "Element", "VX.Data.Asset.Effect.FrameData");
            ObjectDocument::AddFloat(doc, hFrame, "U0", frames[i]);
            ObjectDocument::AddFloat(doc, hFrame, "V0", frames[i + 1]);
            ObjectDocument::AddFloat(doc, hFrame, "U1", frames[i + 2]);
            ObjectDocument::AddFloat(doc, hFrame, "V1", frames[i + 3]);
        }
        AddString(doc, hSet, "MaterialAsset", "VX.Utility.IntermediateAsset", set.material + ".material");
        // The same function gives an element's FrameSetGuid, which is how the two are matched.
        AddString(doc, hSet, "Guid", "System.Guid", SetGuid(set.name));
        ObjectDocument::AddFloat(doc, hSet, "FrameRate", set.rate);
    }
    void* hModelSets = ObjectDocument::AddList(doc, hRoot, "ModelSets");
    for (const EffectModelSetText& set : modelSets)
    {
        void* hSet = ObjectDocument::AddMember(doc, hModelSets, "Element", "VX.Data.Asset.Effect.ModelSetData");
        void* hModels = ObjectDocument::AddList(doc, hSet, "Models");
        for (const EffectModelText& m : set.models)
        {
            void* hModel = ObjectDocument::AddMember(doc, hModels, "Element", "VX.Data.Asset.Effect.ParticleModelData");
            AddString(doc, hModel, "Model", "VX.Utility.IntermediateAsset", m.model + ".model");
            // The materials keep the order of the 'model' line, one for each surface. The list is
            // still written, but empty, when the line names none.
            void* hTable = ObjectDocument::AddMember(doc, hModel, "Materials", "VX.Utility.ObjectTable");
            void* hValues = ObjectDocument::AddList(doc, hTable, "Values");
            for (const std::string& material : m.materials)
                AddString(doc, hValues, "Element", "VX.Utility.IntermediateAsset", material + ".material");
        }
        AddString(doc, hSet, "Guid", "System.Guid", SetGuid(set.name));
    }
    // 'lod 0' therefore writes the same document as no 'lod' line at all.
    if (lod != 0.0f)
        ObjectDocument::AddFloat(doc, hRoot, "LODDistance", lod);
    if (minimum != 0.0f)
        ObjectDocument::AddFloat(doc, hRoot, "MinDistance", minimum);
    // An empty result counts as a failure, so a caller need only test the returned string for
    // being empty.
    std::string bytes = ObjectDocument::Write(doc);
    if (bytes.empty())
        *pError = "the document could not be written";
    return bytes;
}
} // namespace EffectWriter
