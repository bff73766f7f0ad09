// protobuf's headers include <iostream>, so every file built with them,
// ours and the library's own, constructs the eight standard streams and the
// classic locale with its 28 facets before main (std::ios_base::Init, some
// 50,000 instructions and a dozen pages). The plug-in uses neither: its link
// sends that constructor and its destructor here (-Wl,--wrap), and wraps
// the stream objects with nothing, so that a use of std::cout, std::cerr
// and the like fails to link instead of meeting an unconstructed stream.
// The locale, where something asks for it, builds itself on first use.
extern "C" {
void __wrap__ZNSt8ios_base4InitC1Ev(void*);
void __wrap__ZNSt8ios_base4InitD1Ev(void*);
}

void __wrap__ZNSt8ios_base4InitC1Ev(void*) {}
void __wrap__ZNSt8ios_base4InitD1Ev(void*) {}
