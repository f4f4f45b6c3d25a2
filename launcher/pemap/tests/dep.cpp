// A dependency of the sample image, loaded by name through the restricted search when the sample
// is mapped. depTwice is exported by ordinal only, so the sample can reach it no other way.
extern "C" {
int depName(int v) { return v + 100; }
int depTwice(int v) { return v * 2; }
}
