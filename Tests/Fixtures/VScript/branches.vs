# A comparison with both outputs, a forward reference and every local type.
global 1 DebugPrintString
var 1 string local "less "
var 2 string ref 5 3
if 2 Less
var 1 int local 2
var 2 float local 3.5
formula 3 Div
var 1 float local 0
var 2 int local 7
var 3 int local 0
global 4 DebugPrintBool
var 1 string local "flag "
var 2 bool local 1
formula 5 Copy
var 1 vector local 1 2 3 4
var 2 vector local 5 6 7 8
var 3 string local text
entityaction 6 11111111-2222-3333-4444-555555555555 Open
var 1 matrix local 1 0 0 0 0 1 0 0 0 0 1 0 1 2 3 1
var 2 invalid local
link 2 True 1 In
link 2 FALSE 3 In
link 3 Done 4 In
