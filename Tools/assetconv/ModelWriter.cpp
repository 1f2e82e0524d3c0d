/*
 * Lays out a whole model as big-endian bytes in memory. Write checks the rig, then turns one
 * surface at a time into a fixed-size descriptor and a variable payload, while a table of (bone,
 * weight) pairs grows across the surfaces. The file is joined at the end as header, bones,
 * descriptors, payloads and that table, because the header holds a count known only after the last
 * surface. The output string is assigned last, so a refused model leaves it as it was.
 */
#include "ModelWriter.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <set>

namespace
{
// Slots 0 to 9 give position matrix indices 0 to 27 and texture matrix indices 30 to 57; an
// eleventh slot would give position index 30 and run into the texture range.
const int kMaxBonesPerSubSurface = 10;
// The draw command counts its vertices in 16 bits and must hold whole triangles: 65535 / 3 = 21845
// triangles, which is exactly 65535 vertices.
const uint32_t kMaxVerticesPerCommand = 65535 / 3 * 3;

// The wider writers go through U8, high byte first, so the output does not depend on the host's
// byte order. Values are cut to the written width without a check, so limits have to be enforced
// before the call.
class Out
{
public:
    std::string bytes;
    void U8(uint32_t v) { bytes.push_back((char)(uint8_t)v); }
    void U16(uint32_t v) { U8(v >> 8), U8(v); }
    void U32(uint32_t v) { U16(v >> 16), U16(v); }
    void F32(float f)
    {
        uint32_t bits;
        memcpy(&bits, &f, 4);
        U32(bits);
    }
    void Zeros(size_t n) { bytes.append(n, '\0'); }
    void Matrix(const float (*m)[4])
    {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                F32(m[r][c]);
    }
};

// Starts inverted (lo above hi), so the first point sets both corners. That state also marks an
// empty box, for which Center and Half give 0 instead of a value computed from infinities.
struct Box
{
    float lo[3] = {INFINITY, INFINITY, INFINITY};
    float hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    void Add(const float* p)
    {
        for (int k = 0; k < 3; ++k)
            lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
    }
    void Add(const Box& b)
    {
        // An empty box is skipped, since its infinite corners would stretch this one without end.
        if (b.lo[0] <= b.hi[0])
            Add(b.lo), Add(b.hi);
    }
    float Center(int k) const { return lo[k] <= hi[k] ? 0.5f * (lo[k] + hi[k]) : 0.0f; }
    float Half(int k) const { return lo[k] <= hi[k] ? 0.5f * (hi[k] - lo[k]) : 0.0f; }
};

// A weighted bone set: up to four (bone, weight) pairs, weights rounded so near-equal sets merge.
typedef std::vector<std::pair<int, int>> Influence;

// Weights are scaled to sum to one and rounded to steps of 1/255: weights 3 and 1 become 191 and
// 64. Sorting makes the same set compare equal whatever order the vertex lists it in. The result
// is empty when no bone has a positive weight, and then the division is not reached.
Influence InfluenceOf(const ModelWriter::Vertex& v)
{
    Influence in;
    float total = 0;
    for (int k = 0; k < 4; ++k)
        if (v.bones[k] >= 0 && v.weights[k] > 0)
            total += v.weights[k];
    for (int k = 0; k < 4; ++k)
        if (v.bones[k] >= 0 && v.weights[k] > 0)
            in.push_back({v.bones[k], (int)lroundf(v.weights[k] / total * 255.0f)});
    std::sort(in.begin(), in.end());
    return in;
}

struct SubSurfacePlan
{
    std::vector<uint32_t> triangles;   // first index of each triangle
    std::vector<int>      sets;        // surface GPU bones, in slot order
};

void VertexDesc(Out* o, uint32_t size, uint32_t attr, uint8_t indexSize, uint8_t type, uint8_t stride)
{
    o->U32(size), o->U32(attr), o->U8(indexSize), o->U8(0), o->U8(type), o->U8(stride);
}
} // namespace

int ModelWriter::Write(const Model& model, std::string* pFile, std::string* pError)
{
    const bool skinned = !model.bones.empty();
    // The surface and bone counts are each written as one byte in the header.
    if (model.bones.size() > 255 || model.surfaces.size() > 24 || model.surfaces.empty())
        return *pError = "a model holds 1 to 24 surfaces and at most 255 bones", 0;
    for (size_t b = 0; b < model.bones.size(); ++b)
    {
        // The name field is 64 zero-filled bytes, so 63 characters leave room for the terminator.
        if (model.bones[b].name.size() >= 64)
            return *pError = "bone name longer than 63 characters: " + model.bones[b].name, 0;
        // A parent index below the bone's own lets a reader build the pose in one forward pass; -1
        // marks a root.
        if (model.bones[b].parent >= (int)b || model.bones[b].parent < -1)
            return *pError = "bone " + model.bones[b].name + " must follow its parent", 0;
    }

    // Global GPU bones are (bone, weight) pairs shared by the whole model.
    std::map<std::pair<int, int>, int> globalIndex;
    std::vector<std::pair<int, int>> globals;
    Out payloads;
    std::vector<std::string> descs;
    Box modelBox;
    for (const Surface& s : model.surfaces)
    {
        if (s.indices.empty() || s.indices.size() % 3 != 0 || s.vertices.empty() || s.vertices.size() > 65535)
            return *pError = "a surface needs whole triangles over 1 to 65535 vertices", 0;
        // Checked up front because the loops below use these indices on the vertex arrays without
        // looking again.
        for (uint32_t i : s.indices)
            if (i >= s.vertices.size())
                return *pError = "a triangle names a vertex the surface does not have", 0;
        // GPU bones of the surface: one per distinct weighted set.
        std::map<Influence, int> setIndex;
        std::vector<Influence> sets;
        std::vector<int> vertexSet(s.vertices.size(), 0);
        if (skinned)
            for (size_t v = 0; v < s.vertices.size(); ++v)
            {
                Influence in = InfluenceOf(s.vertices[v]);
                // A vertex without weights follows bone 0 fully, so each vertex of a skinned model
                // has a set.
                if (in.empty())
                    in.push_back({0, 255});
                for (auto& p : in)
                    if (p.first >= (int)model.bones.size())
                        return *pError = "a vertex is weighted to a bone the rig does not have", 0;
                auto it = setIndex.find(in);
                if (it == setIndex.end())
                {
                    it = setIndex.emplace(in, (int)sets.size()).first;
                    sets.push_back(in);
                }
                vertexSet[v] = it->second;
            }

        // Sub-surfaces: triangles in order, a new one when the next triangle would need an
        // eleventh set or the command would pass 65535 vertices.
        std::vector<SubSurfacePlan> plans(1);
        // Greedy split. With nine sets in the plan, a triangle that brings two new ones would make
        // eleven, so it opens the next plan.
        for (size_t t = 0; t < s.indices.size(); t += 3)
        {
            SubSurfacePlan* p = &plans.back();
            // Worked out on a copy, so the current plan stays as it was when the triangle does not
            // fit.
            std::vector<int> need = p->sets;
            if (skinned)
                for (int k = 0; k < 3; ++k)
                    if (std::find(need.begin(), need.end(), vertexSet[s.indices[t + k]]) == need.end())
                        need.push_back(vertexSet[s.indices[t + k]]);
            if ((int)need.size() > kMaxBonesPerSubSurface || p->triangles.size() * 3 + 3 > kMaxVerticesPerCommand)
            {
                // Growing the vector can move its elements, so p is taken again. The new plan has
                // room for the triangle, which needs three sets at most.
                plans.emplace_back();
                p = &plans.back();
                need.clear();
                if (skinned)
                    for (int k = 0; k < 3; ++k)
                        if (std::find(need.begin(), need.end(), vertexSet[s.indices[t + k]]) == need.end())
                            need.push_back(vertexSet[s.indices[t + k]]);
            }
            p->sets = need;
            p->triangles.push_back((uint32_t)t);
        }
        if (plans.size() > 65535)
            return *pError = "too many sub-surfaces", 0;

        // Arrays: one element per vertex.
        uint32_t n = (uint32_t)s.vertices.size();
        Box box;
        Out arrays;
        // The array order (positions, normals if present, colours, texture coordinates) and the
        // element sizes of 12, 12, 4 and 8 bytes must match the descriptor entries written further
        // down.
        for (const Vertex& v : s.vertices)
            box.Add(v.position), arrays.F32(v.position[0]), arrays.F32(v.position[1]), arrays.F32(v.position[2]);
        if (s.hasNormals)
            for (const Vertex& v : s.vertices)
                arrays.F32(v.normal[0]), arrays.F32(v.normal[1]), arrays.F32(v.normal[2]);
        for (const Vertex& v : s.vertices)
            for (int k = 0; k < 4; ++k)
                arrays.U8(v.colour[k]);
        for (const Vertex& v : s.vertices)
            arrays.F32(v.uv[0]), arrays.F32(v.uv[1]);
        modelBox.Add(box);

        // Display lists and GPU bones.
        Out subs, groups, lists, gpuBones;
        int vertexBytes = (skinned ? 1 : 0) + 2 + (s.hasNormals ? 2 : 0) + 2 + 2;
        for (const SubSurfacePlan& p : plans)
        {
            Box subBox;
            Out list;
            uint32_t count = (uint32_t)p.triangles.size() * 3;
            list.U8(0x90), list.U16(count);
            for (uint32_t t : p.triangles)
                for (int k = 0; k < 3; ++k)
                {
                    uint32_t v = s.indices[t + k];
                    subBox.Add(s.vertices[v].position);
                    if (skinned)
                    {
                        // The slot's position matrix, then its texture matrix (rim coordinates follow the bone).
                        uint32_t slot = (uint32_t)(std::find(p.sets.begin(), p.sets.end(), vertexSet[v]) - p.sets.begin());
                        list.U8(3 * slot);
                        list.U8(30 + 3 * slot);
                    }
                    // One index per attribute, all the same because the arrays run in parallel.
                    // The order must follow the vtxDesc list below.
                    list.U16(v);
                    if (s.hasNormals)
                        list.U16(v);
                    list.U16(v), list.U16(v);
                }
            // Taken before padding: the group record keeps the real length, the sub-surface record
            // the padded one. An unskinned triangle with normals takes 3 + 3 * 8 = 27 bytes and
            // gets 5 bytes of padding.
            uint32_t groupSize = (uint32_t)list.bytes.size();
            (void)vertexBytes;
            list.Zeros((32 - list.bytes.size() % 32) % 32);
            for (int k = 0; k < 3; ++k)
                subs.F32(subBox.Center(k));
            subs.F32(0);
            for (int k = 0; k < 3; ++k)
                subs.F32(subBox.Half(k));
            subs.F32(0);
            subs.U32((uint32_t)list.bytes.size()), subs.U16(1), subs.U8(skinned ? (uint32_t)p.sets.size() : 0), subs.U8(0);
            groups.U32(groupSize);
            lists.bytes += list.bytes;
            // Four 16-bit entries per set, in slot order, each an index into the model-wide pair
            // table; 0xFFFF fills unused places. A pair already met in an earlier surface keeps
            // its index.
            for (int set : p.sets)
            {
                const Influence& in = sets[set];
                for (int k = 0; k < 4; ++k)
                {
                    if (k >= (int)in.size())
                    {
                        gpuBones.U16(0xFFFF);
                        continue;
                    }
                    auto it = globalIndex.find(in[k]);
                    if (it == globalIndex.end())
                    {
                        it = globalIndex.emplace(in[k], (int)globals.size()).first;
                        globals.push_back(in[k]);
                    }
                    gpuBones.U16((uint32_t)it->second);
                }
            }
        }
        // Four 16-bit entries make 8 bytes per set. A set used by several sub-surfaces is counted
        // once for each.
        uint32_t numGpuBones = (uint32_t)gpuBones.bytes.size() / 8;
        if (numGpuBones > 65535)
            return *pError = "too many weighted bone sets in one surface", 0;

        Out vtxDesc, vtxFmt;
        // Pairs of attribute and mode, ended by 0xFF, in the order in which the display list
        // stores a vertex; the two matrix indices come first and exist only for skinned models.
        if (skinned)
            vtxDesc.U32(0), vtxDesc.U32(1), vtxDesc.U32(1), vtxDesc.U32(1);
        vtxDesc.U32(9), vtxDesc.U32(3);
        if (s.hasNormals)
            vtxDesc.U32(10), vtxDesc.U32(3);
        vtxDesc.U32(11), vtxDesc.U32(3), vtxDesc.U32(13), vtxDesc.U32(3), vtxDesc.U32(0xFF), vtxDesc.U32(0);
        auto fmt = [&](uint32_t attr, uint32_t cnt, uint32_t type) { vtxFmt.U32(attr), vtxFmt.U32(cnt), vtxFmt.U32(type), vtxFmt.Zeros(4); };
        fmt(9, 1, 4);
        if (s.hasNormals)
            fmt(10, 0, 4);
        fmt(11, 1, 5), fmt(13, 1, 4), fmt(0xFF, 0, 0);

        Out d;
        VertexDesc(&d, n * 12, 9, 3, 4, 12);
        VertexDesc(&d, s.hasNormals ? n * 12 : 0, 10, s.hasNormals ? 3 : 0, 4, 12);
        VertexDesc(&d, n * 4, 11, 3, 5, 4);
        VertexDesc(&d, 0, 12, 0, 5, 4);
        VertexDesc(&d, n * 8, 13, 3, 4, 8);
        VertexDesc(&d, 0, 14, 0, 4, 8);
        for (int k = 0; k < 3; ++k)
            d.F32(box.Center(k));
        for (int k = 0; k < 3; ++k)
            d.F32(box.Half(k));
        d.U16((uint32_t)plans.size()), d.U16((uint32_t)vtxFmt.bytes.size()), d.U16((uint32_t)vtxDesc.bytes.size());
        // 108 is the length of this record: six 12-byte entries, 24 bytes of box, four 16-bit
        // counts, this byte and three zeros.
        d.U16(numGpuBones), d.U8(108), d.Zeros(3);
        descs.push_back(d.bytes);

        // The reader has to walk these blocks by the sizes and counts in the descriptor, so their
        // order is part of the format.
        payloads.bytes += arrays.bytes + subs.bytes + groups.bytes + lists.bytes + gpuBones.bytes + vtxDesc.bytes + vtxFmt.bytes;
    }
    // Also keeps the highest index at 65534, so that no real pair can be mistaken for the 0xFFFF
    // filler.
    if (globals.size() > 65535)
        return *pError = "too many weighted bones", 0;

    Out o;
    for (int k = 0; k < 3; ++k)
        o.F32(modelBox.Center(k));
    for (int k = 0; k < 3; ++k)
        o.F32(modelBox.Half(k));
    o.U8(0xAB), o.U8(18), o.U8(32), o.U8((uint32_t)model.bones.size()), o.U8((uint32_t)model.surfaces.size()), o.U8(0);
    o.U16((uint32_t)globals.size());
    for (const Bone& b : model.bones)
    {
        o.Matrix(b.matrix);
        // A root's -1 is stored as 0xFFFF. The bone record comes to 48 + 2 + 64 + 14 = 128 bytes.
        o.U16((uint32_t)(uint16_t)(int16_t)b.parent);
        char name[64] = {};
        memcpy(name, b.name.data(), b.name.size());
        o.bytes.append(name, 64);
        o.Zeros(14);
    }
    for (const std::string& d : descs)
        o.bytes += d;
    o.bytes += payloads.bytes;
    for (const auto& g : globals)
    {
        // The bind pose: the bone's skinning matrix is the identity, scaled by the weight.
        const float w = g.second / 255.0f;
        const float m[3][4] = {{w, 0, 0, 0}, {0, w, 0, 0}, {0, 0, w, 0}};
        o.Matrix(m);
        // The weight is stored beside the matrix it already scales, then the rig bone it belongs
        // to.
        o.F32(w), o.U16((uint32_t)g.first), o.Zeros(2);
    }
    *pFile = o.bytes;
    return 1;
}
