# Counts trigger entries in a registry value and prints the count.
event 1 - Trigger Entered
var 1 entity local -
formula 2 Plus
var 1 int registry \Demo\Entries
var 2 int registry \Demo\Entries
var 3 int local 1
global 3 DebugPrintInt
var 1 string local "entries: "
var 2 int registry \Demo\Entries
link 1 Out 2 In
link 2 Done 3 In
