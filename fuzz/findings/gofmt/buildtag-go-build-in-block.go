{
//go:build
}