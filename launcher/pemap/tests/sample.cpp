// The image the mapper tests map: one of everything a DLL asks of its loader. Relocated pointers,
// imports by name and by ordinal, writable and read-only data, a TLS callback, emulated and
// native thread-local data, DllMain, C++ exceptions, plain and forwarded exports.
#include <windows.h>

#include <cstring>
#include <stdexcept>

extern "C" {
int depName(int);
int depTwice(int);

// The C runtime's TLS directory and slot index of this image.
extern const IMAGE_TLS_DIRECTORY64 _tls_used;
extern ULONG _tls_index;

int counter = 5;
int* counterPointer = &counter;  // a DIR64 relocation in .data
extern const char greeting[] = "Gr\xC3\xBC\xC3\x9F Gott";

static int addOne(int v) { return v + 1; }
static int (*const table[])(int) = {addOne};  // relocations in read-only data

static int sequence, tlsAttached, mainAttached;
static int* detachFlag;

// Reached as compiled code of other toolchains reaches implicit TLS: ThreadLocalStoragePointer
// (gs:[0x58]) indexed by _tls_index, plus the variable's offset in the image's TLS template.
__attribute__((section(".tls$PEMAP_SAMPLE"))) int nativeTls = 1234;

static int* nativeTlsSlot() {
    char** blocks;
    asm("movq %%gs:0x58, %0" : "=r"(blocks));
    return reinterpret_cast<int*>(blocks[_tls_index] +
                                  (reinterpret_cast<ULONG_PTR>(&nativeTls) - _tls_used.StartAddressOfRawData));
}

thread_local int perThread = 7;

static void NTAPI onTls(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_PROCESS_ATTACH) tlsAttached = ++sequence;
}
__attribute__((section(".CRT$XLP"), used)) const PIMAGE_TLS_CALLBACK sampleTlsCallback = onTls;

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) mainAttached = ++sequence;
    if (reason == DLL_PROCESS_DETACH && detachFlag) *detachFlag = 1;
    return TRUE;
}

int* counterAddress() { return counterPointer; }
int callThroughTable(int v) { return table[0](v); }
int callDepName(int v) { return depName(v); }
int callDepTwice(int v) { return depTwice(v); }
// 12: the TLS callback came first, DllMain second.
int attachOrder() { return tlsAttached * 10 + mainAttached; }
void setDetachFlag(int* flag) { detachFlag = flag; }
int perThreadValue() { return perThread; }
void setPerThreadValue(int v) { perThread = v; }
int nativeTlsValue() { return *nativeTlsSlot(); }
void setNativeTlsValue(int v) { *nativeTlsSlot() = v; }

__attribute__((noinline)) static void fail(int v) {
    if (v >= 0) throw std::runtime_error("thrown inside");
}

int catchInside(int v) {
    try {
        fail(v);
    } catch (const std::runtime_error& e) {
        return v + static_cast<int>(std::strlen(e.what()));
    }
    return -1;
}

void throwToCaller(int v) { throw v; }
void throwErrorToCaller() { fail(0); }
}
