// The few WebView2 interfaces the launcher uses, declared from their published IIDs and
// vtable order. The number after each method is its slot (0-2 are IUnknown's); slots nothing
// here calls are numbered placeholders, so each slot can be checked against the published order.
// An interface that continues another derives from it, and its slots go on from the base's.
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace wv2 {

// A slot nothing calls: it only keeps the later slots in their places.
#define TOVU_PLACEHOLDER(n) virtual HRESULT STDMETHODCALLTYPE slot##n() = 0;
// Ten placeholders in a row, from slot d0 to slot d9.
#define TOVU_TEN(d, M) M(d##0) M(d##1) M(d##2) M(d##3) M(d##4) M(d##5) M(d##6) M(d##7) M(d##8) M(d##9)

// The placeholder runs of ICoreWebView2 and ICoreWebView2_19, shared with the stand-in loader,
// which fills each one with a method that reports its number.
#define TOVU_WEBVIEW_SLOTS_8_TO_24(M) M(8) M(9) TOVU_TEN(1, M) M(20) M(21) M(22) M(23) M(24)
#define TOVU_WEBVIEW_SLOTS_27_TO_30(M) M(27) M(28) M(29) M(30)
#define TOVU_WEBVIEW_SLOTS_32_TO_36(M) M(32) M(33) M(34) M(35) M(36)
#define TOVU_WEBVIEW_SLOTS_38_TO_43(M) M(38) M(39) M(40) M(41) M(42) M(43)
#define TOVU_WEBVIEW_SLOTS_45_TO_60(M) M(45) M(46) M(47) M(48) M(49) TOVU_TEN(5, M) M(60)
// ICoreWebView2_2 to ICoreWebView2_18, none of whose methods is called.
#define TOVU_WEBVIEW_SLOTS_61_TO_118(M)                                                                  \
    M(61) M(62) M(63) M(64) M(65) M(66) M(67) M(68) M(69) TOVU_TEN(7, M) TOVU_TEN(8, M) TOVU_TEN(9, M) \
    TOVU_TEN(10, M) M(110) M(111) M(112) M(113) M(114) M(115) M(116) M(117) M(118)
// ICoreWebView2Controller3: rasterization scale and bounds mode.
#define TOVU_CONTROLLER_SLOTS_28_TO_35(M) M(28) M(29) M(30) M(31) M(32) M(33) M(34) M(35)
// ICoreWebView2Environment 4-7 (web resource response, version, new-version event) and
// ICoreWebView2Environment2 to 4 (8 web resource request, 9/10 composition, 11 automation).
#define TOVU_ENVIRONMENT_SLOTS_4_TO_7(M) M(4) M(5) M(6) M(7)
#define TOVU_ENVIRONMENT_SLOTS_8_TO_11(M) M(8) M(9) M(10) M(11)

struct EventRegistrationToken {
    INT64 value;
};

// Four bytes in this order, passed by value.
struct Color {
    BYTE a, r, g, b;
};

struct ICoreWebView2Settings : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL*) = 0;                   // 3
    virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) = 0;                    // 4
    virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL*) = 0;               // 5
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL) = 0;                // 6
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL*) = 0;    // 7
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL) = 0;     // 8
    virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL*) = 0;                // 9
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) = 0;                 // 10
    virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL*) = 0;                // 11
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL) = 0;                 // 12
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL*) = 0;     // 13
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL) = 0;      // 14
    // 15/16 AreHostObjectsAllowed, 17/18 IsZoomControlEnabled, 19/20 IsBuiltInErrorPageEnabled
    TOVU_PLACEHOLDER(15) TOVU_PLACEHOLDER(16) TOVU_PLACEHOLDER(17) TOVU_PLACEHOLDER(18)
    TOVU_PLACEHOLDER(19) TOVU_PLACEHOLDER(20)
};

struct ICoreWebView2Settings2 : ICoreWebView2Settings {
    TOVU_PLACEHOLDER(21) TOVU_PLACEHOLDER(22)  // UserAgent
};

struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
    virtual HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL*) = 0;  // 23
    virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL) = 0;   // 24
};

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;  // 3, freed with CoTaskMemFree
    TOVU_PLACEHOLDER(4) TOVU_PLACEHOLDER(5) TOVU_PLACEHOLDER(6)  // IsUserInitiated, IsRedirected, RequestHeaders
    virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL*) = 0;     // 7
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL) = 0;      // 8
};

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;  // 3, freed with CoTaskMemFree
    TOVU_PLACEHOLDER(4) TOVU_PLACEHOLDER(5)                      // put_NewWindow, get_NewWindow
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL) = 0;     // 6
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL*) = 0;    // 7
};

// COREWEBVIEW2_PROCESS_FAILED_KIND, 0 to 9 (lifecycle.hpp names them).
struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(int* kind) = 0;  // 3
};

// Kind: COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND, 0 normal, 1 failed.
struct ICoreWebView2BrowserProcessExitedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessExitKind(int* kind) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) = 0;      // 4
};

struct ICoreWebView2;
struct ICoreWebView2Environment;

struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;  // 3
};

struct ICoreWebView2BrowserProcessExitedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Environment* sender,
                                             ICoreWebView2BrowserProcessExitedEventArgs* args) = 0;  // 3
};

struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NavigationStartingEventArgs* args) = 0;  // 3
};

struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NewWindowRequestedEventArgs* args) = 0;  // 3
};

struct ICoreWebView2 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;                         // 4
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;                           // 5
    TOVU_PLACEHOLDER(6)                                                                    // NavigateToString
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler*,
                                                             EventRegistrationToken*) = 0;  // 7
    TOVU_WEBVIEW_SLOTS_8_TO_24(TOVU_PLACEHOLDER)
    virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler*,
                                                        EventRegistrationToken*) = 0;  // 25
    virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken) = 0;  // 26
    TOVU_WEBVIEW_SLOTS_27_TO_30(TOVU_PLACEHOLDER)
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0;  // 31
    TOVU_WEBVIEW_SLOTS_32_TO_36(TOVU_PLACEHOLDER)
    virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) = 0;  // 37
    TOVU_WEBVIEW_SLOTS_38_TO_43(TOVU_PLACEHOLDER)
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler*,
                                                             EventRegistrationToken*) = 0;  // 44
    TOVU_WEBVIEW_SLOTS_45_TO_60(TOVU_PLACEHOLDER)
};

// Derives from ICoreWebView2_18 in the published order; the interfaces between add nothing we call.
struct ICoreWebView2_19 : ICoreWebView2 {
    TOVU_WEBVIEW_SLOTS_61_TO_118(TOVU_PLACEHOLDER)
    virtual HRESULT STDMETHODCALLTYPE get_MemoryUsageTargetLevel(int* level) = 0;  // 119
    virtual HRESULT STDMETHODCALLTYPE put_MemoryUsageTargetLevel(int level) = 0;   // 120
};

struct ICoreWebView2Controller : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) = 0;                        // 3
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) = 0;                         // 4
    virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;                    // 5
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;                     // 6
    virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) = 0;                     // 7
    virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) = 0;                      // 8
    virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(void*, void*) = 0;         // 9
    virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(INT64) = 0;             // 10
    virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) = 0;        // 11
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(int reason) = 0;                       // 12
    virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(void*, void*) = 0;        // 13
    virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(INT64) = 0;            // 14
    virtual HRESULT STDMETHODCALLTYPE add_GotFocus(void*, void*) = 0;                  // 15
    virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(INT64) = 0;                      // 16
    virtual HRESULT STDMETHODCALLTYPE add_LostFocus(void*, void*) = 0;                 // 17
    virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(INT64) = 0;                     // 18
    virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(void*, void*) = 0;     // 19
    virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(INT64) = 0;         // 20
    virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) = 0;                     // 21
    virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) = 0;                      // 22
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;         // 23
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;                                     // 24
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webView) = 0;   // 25
};

struct ICoreWebView2Controller2 : ICoreWebView2Controller {
    virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(Color*) = 0;  // 26
    virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color) = 0;   // 27
};

struct ICoreWebView2Controller3 : ICoreWebView2Controller2 {
    TOVU_CONTROLLER_SLOTS_28_TO_35(TOVU_PLACEHOLDER)
};

struct ICoreWebView2Controller4 : ICoreWebView2Controller3 {
    virtual HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL*) = 0;  // 36
    virtual HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL) = 0;   // 37
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Controller* controller) = 0;  // 3
};

struct ICoreWebView2Environment : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;  // 3
    TOVU_ENVIRONMENT_SLOTS_4_TO_7(TOVU_PLACEHOLDER)
};

// Derives from ICoreWebView2Environment4 in the published order; the interfaces between add
// nothing we call.
struct ICoreWebView2Environment5 : ICoreWebView2Environment {
    TOVU_ENVIRONMENT_SLOTS_8_TO_11(TOVU_PLACEHOLDER)
    virtual HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler*,
                                                               EventRegistrationToken*) = 0;  // 12
    virtual HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken) = 0;  // 13
};

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Environment* environment) = 0;  // 3
};

#undef TOVU_PLACEHOLDER

inline constexpr GUID IID_Environment{
    0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
inline constexpr GUID IID_Environment5{
    0x319e423d, 0xe0d7, 0x4b8d, {0x92, 0x54, 0xae, 0x94, 0x75, 0xde, 0x9b, 0x17}};
inline constexpr GUID IID_EnvironmentCompletedHandler{
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr GUID IID_ControllerCompletedHandler{
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
inline constexpr GUID IID_Controller{
    0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
inline constexpr GUID IID_Controller2{
    0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
inline constexpr GUID IID_Controller3{
    0xf9614724, 0x5d2b, 0x41dc, {0xae, 0xf7, 0x73, 0xd6, 0x2b, 0x51, 0x54, 0x3b}};
inline constexpr GUID IID_Controller4{
    0x97d418d5, 0xa426, 0x4e49, {0xa1, 0x51, 0xe1, 0xa1, 0x0f, 0x32, 0x7d, 0x9e}};
inline constexpr GUID IID_WebView{
    0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
inline constexpr GUID IID_WebView19{
    0x6921f954, 0x79b0, 0x437f, {0xa9, 0x97, 0xc8, 0x58, 0x11, 0x89, 0x7c, 0x68}};
inline constexpr GUID IID_Settings{
    0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
inline constexpr GUID IID_Settings2{
    0xee9a0f68, 0xf46c, 0x4e32, {0xac, 0x23, 0xef, 0x8c, 0xac, 0x22, 0x4d, 0x2a}};
inline constexpr GUID IID_Settings3{
    0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};
inline constexpr GUID IID_NavigationStartingHandler{
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr GUID IID_NavigationStartingArgs{
    0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
inline constexpr GUID IID_NewWindowRequestedHandler{
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
inline constexpr GUID IID_NewWindowRequestedArgs{
    0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};

inline constexpr GUID IID_ProcessFailedHandler{
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
inline constexpr GUID IID_ProcessFailedArgs{
    0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};
inline constexpr GUID IID_BrowserProcessExitedHandler{
    0xfa504257, 0xa216, 0x4911, {0xa8, 0x60, 0xfe, 0x88, 0x25, 0x71, 0x28, 0x61}};
inline constexpr GUID IID_BrowserProcessExitedArgs{
    0x1f00663f, 0xaf8c, 0x4782, {0x9c, 0xdd, 0xdd, 0x01, 0xc5, 0x2e, 0x34, 0xcb}};

inline constexpr int moveFocusProgrammatic = 0;
inline constexpr int memoryUsageNormal = 0, memoryUsageLow = 1;

using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(PCWSTR browserFolder, PCWSTR userDataFolder, IUnknown* options,
                                                      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using GetVersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR browserFolder, LPWSTR* version);

}  // namespace wv2
