#pragma once
// A name server that does not answer, for the tests of what waits on a name lookup. Linked into
// a test program (which must export its symbols, see http.cmake), its getaddrinfo stands in for
// the C library's everywhere in the process, libcurl's resolver threads included: a lookup of a
// name ending in ".stalled.test" waits until stalledResolverRelease() (at most 20 s) and then
// fails as an unanswered lookup does (EAI_AGAIN); every other lookup goes to the real getaddrinfo.
//
// Built as a module for LD_PRELOAD with TIDEWELL_STALL_SECONDS=S in the environment, every
// lookup of a name (not of a numeric address) waits S seconds and then fails: a real program
// on a machine whose DNS server does not answer.

extern "C" {
// Lookups that began waiting since the program started, and those waiting now.
int stalledResolverStarted();
int stalledResolverWaiting();
// Ends the lookups waiting now (they fail); later lookups wait again.
void stalledResolverRelease();
}
