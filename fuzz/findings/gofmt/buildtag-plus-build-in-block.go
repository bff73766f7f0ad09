{
//+build
}