func f() {}

var x = `raw
string`
