#include "Host/Havok/Dynamics/SimplexSolver.h"

#include <math.h>

hkpSurfaceConstraintInfo::hkpSurfaceConstraintInfo()
    : m_staticFriction(0.0f), m_extraUpStaticFriction(0.0f), m_extraDownStaticFriction(0.0f), m_dynamicFriction(0.0f),
      m_priority(0)
{
    m_plane.setZero4();
    m_velocity.setZero4();
}

hkpSimplexSolverInput::hkpSimplexSolverInput()
    : m_deltaTime(0.0f), m_keepDistance(0.05f), m_penetrationRecoverySpeed(1.0f), m_maxSurfaceVelocity(10.0f),
      m_constraints(nullptr), m_numConstraints(0), m_maxConstraints(0)
{
    m_velocity.setZero4();
    m_upVector.set(0.0f, 1.0f, 0.0f);
}

namespace
{
// At most this many planes are solved together; further planes (rare: a shape wedged among many
// surfaces) are left out, the farthest first.
const int kSolverMaxPlanes = 24;

// Of the depth a shape has entered a surface, this share is recovered per step at least: a proxy
// that starts deep inside geometry leaves it within a few steps, not at the slow recovery speed.
const float kSolverRecoveryShare = 0.5f;

struct SolverVec
{
    float x, y, z;
};

inline SolverVec SolverMake(const hkVector4& v) { return SolverVec{v(0), v(1), v(2)}; }
inline float     SolverDot(const SolverVec& a, const SolverVec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline SolverVec SolverAdd(const SolverVec& a, const SolverVec& b) { return SolverVec{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline SolverVec SolverSub(const SolverVec& a, const SolverVec& b) { return SolverVec{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline SolverVec SolverScale(const SolverVec& a, float s) { return SolverVec{a.x * s, a.y * s, a.z * s}; }
inline SolverVec SolverCross(const SolverVec& a, const SolverVec& b)
{
    return SolverVec{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// One plane as a bound on the velocity: normal · v >= bound.
struct SolverPlane
{
    SolverVec normal;
    SolverVec velocity;
    float     bound;
    int       index;   // into the input's constraints
    int       priority;
    bool      active;
};

struct SolverProblem
{
    SolverPlane planes[kSolverMaxPlanes];
    int         count;
    float       epsilon;
};

bool SolverFeasible(const SolverProblem& p, const SolverVec& v)
{
    for (int i = 0; i < p.count; ++i)
        if (p.planes[i].active && SolverDot(p.planes[i].normal, v) < p.planes[i].bound - p.epsilon)
            return false;
    return true;
}

void SolverConsider(const SolverProblem& p, const SolverVec& wanted, const SolverVec& v, bool* pFound, float* pBest,
                    SolverVec* pOut)
{
    if (!SolverFeasible(p, v))
        return;
    SolverVec d = SolverSub(v, wanted);
    float     cost = SolverDot(d, d);
    if (!*pFound || cost < *pBest)
    {
        *pFound = true;
        *pBest = cost;
        *pOut = v;
    }
}

// The nearest velocity to wanted that keeps every active plane. The optimum lies on the planes it
// touches and is there the projection of wanted onto their common line or point, pushed away from
// each of them; so sets of one, two and then three planes are tried, and of the projections that keep
// every plane the nearest is taken.
bool SolverNearest(const SolverProblem& p, const SolverVec& wanted, SolverVec* pOut)
{
    if (SolverFeasible(p, wanted))
    {
        *pOut = wanted;
        return true;
    }
    bool  found = false;
    float best = 0.0f;
    for (int i = 0; i < p.count; ++i)
    {
        const SolverPlane& a = p.planes[i];
        if (!a.active)
            continue;
        float r = a.bound - SolverDot(a.normal, wanted);
        if (r <= 0.0f)
            continue;
        SolverConsider(p, wanted, SolverAdd(wanted, SolverScale(a.normal, r)), &found, &best, pOut);
    }
    if (found)
        return true;
    for (int i = 0; i < p.count; ++i)
    {
        const SolverPlane& a = p.planes[i];
        if (!a.active)
            continue;
        for (int j = i + 1; j < p.count; ++j)
        {
            const SolverPlane& b = p.planes[j];
            if (!b.active)
                continue;
            float d = SolverDot(a.normal, b.normal);
            float det = 1.0f - d * d;
            if (det < 1e-6f)
                continue;
            float ra = a.bound - SolverDot(a.normal, wanted);
            float rb = b.bound - SolverDot(b.normal, wanted);
            float la = (ra - d * rb) / det;
            float lb = (rb - d * ra) / det;
            // A pair that pulls the velocity back toward a plane is not where the optimum lies, even
            // when it happens to keep every plane.
            if (la < -p.epsilon || lb < -p.epsilon)
                continue;
            SolverVec v = SolverAdd(wanted, SolverAdd(SolverScale(a.normal, la), SolverScale(b.normal, lb)));
            SolverConsider(p, wanted, v, &found, &best, pOut);
        }
    }
    if (found)
        return true;
    for (int i = 0; i < p.count; ++i)
    {
        const SolverPlane& a = p.planes[i];
        if (!a.active)
            continue;
        for (int j = i + 1; j < p.count; ++j)
        {
            const SolverPlane& b = p.planes[j];
            if (!b.active)
                continue;
            SolverVec bc0 = SolverCross(a.normal, b.normal);
            for (int k = j + 1; k < p.count; ++k)
            {
                const SolverPlane& c = p.planes[k];
                if (!c.active)
                    continue;
                float det = SolverDot(bc0, c.normal);
                if (fabsf(det) < 1e-6f)
                    continue;
                // The point on all three planes, by Cramer's rule in its cross-product form.
                SolverVec v = SolverScale(SolverAdd(SolverAdd(SolverScale(SolverCross(b.normal, c.normal), a.bound),
                                                              SolverScale(SolverCross(c.normal, a.normal), b.bound)),
                                                    SolverScale(bc0, c.bound)),
                                          1.0f / det);
                SolverConsider(p, wanted, v, &found, &best, pOut);
            }
        }
    }
    return found;
}

// Drops the plane that gives way first: the lowest priority, the last of equals.
bool SolverDropOne(SolverProblem* p, hkpSurfaceConstraintInteraction* interactions)
{
    int drop = -1;
    for (int i = 0; i < p->count; ++i)
        if (p->planes[i].active && (drop < 0 || p->planes[i].priority <= p->planes[drop].priority))
            drop = i;
    if (drop < 0)
        return false;
    p->planes[drop].active = false;
    if (interactions != nullptr)
        interactions[p->planes[drop].index].m_status = hkpSurfaceConstraintInteraction::HK_STATUS_DROPPED;
    return true;
}

bool SolverUsable(const hkVector4& n)
{
    float lengthSquared = n(0) * n(0) + n(1) * n(1) + n(2) * n(2);
    return isfinite(lengthSquared) && fabsf(lengthSquared - 1.0f) < 0.01f && isfinite(n(3));
}
}  // namespace

void hkSimplexSolverSolve(const hkpSimplexSolverInput& input, hkpSimplexSolverOutput& output)
{
    hkpSurfaceConstraintInteraction* interactions = output.m_planeInteractions;
    SolverVec wanted = SolverMake(input.m_velocity);
    if (!isfinite(SolverDot(wanted, wanted)))
        wanted = SolverVec{0.0f, 0.0f, 0.0f};
    const float dt = input.m_deltaTime > 0.0f ? input.m_deltaTime : 0.0f;
    const float invDt = dt > 0.0f ? 1.0f / dt : 0.0f;
    const float maxSurfaceSpeed = input.m_maxSurfaceVelocity;

    SolverProblem problem;
    problem.count = 0;
    float scale = sqrtf(SolverDot(wanted, wanted));
    for (int i = 0; i < input.m_numConstraints; ++i)
    {
        const hkpSurfaceConstraintInfo& c = input.m_constraints[i];
        if (interactions != nullptr)
        {
            interactions[i].m_touched = 0;
            interactions[i].m_push = 0.0f;
            interactions[i].m_status = hkpSurfaceConstraintInteraction::HK_STATUS_OK;
        }
        if (!SolverUsable(c.m_plane))
            continue;
        SolverPlane plane;
        plane.normal = SolverMake(c.m_plane);
        plane.velocity = SolverMake(c.m_velocity);
        float speed = sqrtf(SolverDot(plane.velocity, plane.velocity));
        if (!isfinite(speed))
            plane.velocity = SolverVec{0.0f, 0.0f, 0.0f};
        else if (speed > maxSurfaceSpeed && speed > 0.0f)
            plane.velocity = SolverScale(plane.velocity, maxSurfaceSpeed / speed);
        float distance = c.m_plane(3);
        float bound = SolverDot(plane.normal, plane.velocity);
        if (distance > input.m_keepDistance)
            bound -= (distance - input.m_keepDistance) * invDt;
        else if (distance < 0.0f)
            bound += fmaxf(input.m_penetrationRecoverySpeed, -distance * invDt * kSolverRecoveryShare);
        plane.bound = bound;
        plane.index = i;
        plane.priority = c.m_priority;
        plane.active = true;
        if (problem.count == kSolverMaxPlanes)
        {
            // Full: the new plane replaces the farthest one if it is nearer.
            int farthest = 0;
            for (int k = 1; k < problem.count; ++k)
                if (input.m_constraints[problem.planes[k].index].m_plane(3) >
                    input.m_constraints[problem.planes[farthest].index].m_plane(3))
                    farthest = k;
            if (input.m_constraints[problem.planes[farthest].index].m_plane(3) <= distance)
                continue;
            problem.planes[farthest] = plane;
        }
        else
        {
            problem.planes[problem.count++] = plane;
        }
        scale = fmaxf(scale, fabsf(bound));
    }
    problem.epsilon = 1e-4f * fmaxf(1.0f, scale);

    SolverVec solved = wanted;
    while (!SolverNearest(problem, wanted, &solved))
    {
        if (!SolverDropOne(&problem, interactions))
        {
            solved = wanted;
            break;
        }
    }

    // Friction on the planes the solution slides on, in proportion to how hard it is pressed into
    // them: it slows the sliding by the dynamic friction, or stops it within the static friction.
    const float touchEpsilon = problem.epsilon * 10.0f;
    int         touched[3];
    int         numTouched = 0;
    int         strongest = -1;
    float       strongestPush = 0.0f;
    for (int i = 0; i < problem.count; ++i)
    {
        const SolverPlane& plane = problem.planes[i];
        if (!plane.active || SolverDot(plane.normal, solved) > plane.bound + touchEpsilon)
            continue;
        float push = fmaxf(0.0f, SolverDot(plane.normal, SolverSub(solved, wanted)));
        if (interactions != nullptr)
        {
            interactions[plane.index].m_touched = 1;
            interactions[plane.index].m_push = push;
        }
        if (numTouched < 3)
            touched[numTouched++] = i;
        if (strongest < 0 || push > strongestPush)
        {
            strongest = i;
            strongestPush = push;
        }
    }
    if (strongest >= 0 && strongestPush > 0.0f)
    {
        // Sliding relative to the surface pressed hardest, along what the touched planes leave free.
        SolverVec slide = SolverSub(solved, problem.planes[strongest].velocity);
        SolverVec basis[3];
        int       rank = 0;
        for (int t = 0; t < numTouched; ++t)
        {
            SolverVec n = problem.planes[touched[t]].normal;
            for (int b = 0; b < rank; ++b)
                n = SolverSub(n, SolverScale(basis[b], SolverDot(n, basis[b])));
            float length = sqrtf(SolverDot(n, n));
            if (length > 1e-3f)
                basis[rank++] = SolverScale(n, 1.0f / length);
        }
        for (int b = 0; b < rank; ++b)
            slide = SolverSub(slide, SolverScale(basis[b], SolverDot(slide, basis[b])));
        float slideSpeed = sqrtf(SolverDot(slide, slide));
        if (slideSpeed > 0.0f)
        {
            SolverVec direction = SolverScale(slide, 1.0f / slideSpeed);
            float     upness = SolverDot(direction, SolverMake(input.m_upVector));
            float     staticLimit = 0.0f, dynamicLoss = 0.0f;
            for (int t = 0; t < numTouched; ++t)
            {
                const SolverPlane&              plane = problem.planes[touched[t]];
                const hkpSurfaceConstraintInfo& c = input.m_constraints[plane.index];
                float push = fmaxf(0.0f, SolverDot(plane.normal, SolverSub(solved, wanted)));
                float friction = c.m_staticFriction + (upness > 0.0f ? c.m_extraUpStaticFriction * upness
                                                                     : -c.m_extraDownStaticFriction * upness);
                staticLimit += friction * push;
                dynamicLoss += c.m_dynamicFriction * push;
            }
            float loss = slideSpeed <= staticLimit ? slideSpeed : fminf(slideSpeed, dynamicLoss);
            if (loss > 0.0f)
            {
                SolverVec slowed = SolverSub(solved, SolverScale(direction, loss));
                // Slowing along the planes keeps them, but may run into another plane.
                if (SolverFeasible(problem, slowed) || !SolverNearest(problem, slowed, &solved))
                    solved = slowed;
            }
        }
    }

    if (!isfinite(SolverDot(solved, solved)))
        solved = SolverVec{0.0f, 0.0f, 0.0f};
    output.m_velocity.set(solved.x, solved.y, solved.z, 0.0f);
}
