global 1 ControllerRumble
var 1 float local 0.5
var 2 float local 0.25
global 2 InterpolateBackColor
var 1 float local 1
var 2 int local 255
var 3 int local 0
var 4 int local 0
global 3 CrossFadeMusic
global 4 LoadLevel
var 1 string local Demo
var 2 string local Start
var 3 int local 0
