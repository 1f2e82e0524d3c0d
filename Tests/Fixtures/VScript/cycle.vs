# A chain that loops on itself.
formula 1 Plus
var 1 int local 0
var 2 int ref 1 1
var 3 int local 1
link 1 Done 1 In
