// +build !windows

package a

/*
Doc.

  code
*/
const ( A = iota; B )
