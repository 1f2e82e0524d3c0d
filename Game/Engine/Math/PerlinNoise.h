// One-dimensional gradient noise over a 256-entry permutation; repeats every 256 units, is 0 at
// whole numbers and lies within -0.5..0.5. The tables are built from Math::VXRand on the first call.
#pragma once

float noise1(float arg);
void  normalize2(float* v);
void  normalize3(float* v);
// Builds the tables; noise1 calls it once.
void  init();
