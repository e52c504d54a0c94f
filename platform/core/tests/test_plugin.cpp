// A tiny plug-in for the dynamic-library tests.
extern "C" int DfTestAnswer() { return 42; }
