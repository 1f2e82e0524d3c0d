// Helpers shared by the math tests.
#pragma once

#include "Engine/Core/Debug.h"
#include "Engine/Math/VXMath.h"
#include "Tests/Support/UnexpectedAssert.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

// memcpy is the defined way to read the bits of a float; a pointer cast would break the aliasing
// rules.
inline unsigned int FloatBits(float value)
{
    unsigned int bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Inverse of FloatBits, for limits that must be one exact float and not a rounded decimal.
inline float FloatFromBits(unsigned int bits)
{
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

// Each vector argument is copied once, so an expression with side effects runs a single time,
// while tolerance is expanded four times. The do/while makes the macro one statement under an
// unbraced if. w is compared too, so the expected vector needs the right w.
#define EXPECT_VECTOR_NEAR(expected, actual, tolerance)                                                \
    do                                                                                                 \
    {                                                                                                  \
        const Vector expected_ = (expected);                                                           \
        const Vector actual_ = (actual);                                                               \
        EXPECT_NEAR(expected_.GetX(), actual_.GetX(), tolerance);                                      \
        EXPECT_NEAR(expected_.GetY(), actual_.GetY(), tolerance);                                      \
        EXPECT_NEAR(expected_.GetZ(), actual_.GetZ(), tolerance);                                      \
        EXPECT_NEAR(expected_.GetW(), actual_.GetW(), tolerance);                                      \
    } while (0)

// Rows 0 to 2 are right, up and look, and row 3 is the translation. Returning by value allows use
// inside a comparison.
inline Vector Row(const Matrix& matrix, unsigned int i)
{
    Vector row;
    matrix.GetRow(i, &row);
    return row;
}

// A rotation about one axis applied after a per-axis scale, then moved to the translation.
inline Matrix ScaledRotation(void (*pRotation)(Matrix*, float), float radians, const Vector& scale,
                             const Vector& translation)
{
    Matrix rotation;
    pRotation(&rotation, radians);
    Matrix scaling;
    Math::Scale(&scaling, scale);
    Matrix result;
    // The scale comes first, so row i ends up with length scale[i]. The reverse order would shear
    // the axes when the scales differ.
    Math::Multiply(&result, scaling, rotation);
    // Set after the product, so the translation is neither scaled nor turned.
    result.SetTranslation(translation);
    return result;
}

// Records failed asserts and answers Continue while it lives.
class AssertRecorder
{
public:
    AssertRecorder()
    {
        // The results are static because the hook is a plain function without an object. A new
        // recorder wipes what an earlier one saw, so only one should live at a time.
        s_Count = 0;
        s_LastMessage.clear();
        s_LastCondition.clear();
        s_LastFile.clear();
        s_LastFunction.clear();
        SetAssertCaptureHook(&AssertRecorder::Capture);
    }
    ~AssertRecorder() { EndAssertCapture(); }

    int                Count() const { return s_Count; }
    const std::string& LastMessage() const { return s_LastMessage; }
    const std::string& LastCondition() const { return s_LastCondition; }
    const std::string& LastFile() const { return s_LastFile; }
    const std::string& LastFunction() const { return s_LastFunction; }

private:
    static AssertAction Capture(const AssertReport& report)
    {
        // The texts are copied into strings, so they stay readable after the assert has returned.
        // The four pointers must not be null.
        ++s_Count;
        s_LastMessage = report.pMessage;
        s_LastCondition = report.pCondition;
        s_LastFile = report.pFile;
        s_LastFunction = report.pFunction;
        // Continuing lets the tested function run on past its assert, so its fallback result can
        // be checked.
        return AssertAction_Continue;
    }

    // Inline statics may be defined in a header that several test files include.
    static inline int         s_Count = 0;
    static inline std::string s_LastMessage;
    static inline std::string s_LastCondition;
    static inline std::string s_LastFile;
    static inline std::string s_LastFunction;
};
