// The program's interfaces of the browser library's structures, generated
// from the member lists of cef_capi_members.h: one operation per function
// member, in the structure's order, named after it (get_frame_byident:
// GetFrameByident). The wrappers of received structures (TCef<Name>Ref) that
// implement them are in CEFWrappers.h.
#pragma once

#include "browser/CEFConvert.h"

#include <cstdint>

// An interface's own identifier, derived from its name.
constexpr TGUID CefInterfaceIID(const char* name)
{
    uint64_t a = 0xcbf29ce484222325ull;
    uint64_t b = 0x84222325cbf29ce4ull;
    for (const char* p = name; *p; ++p) {
        a = (a ^ static_cast<uint8_t>(*p)) * 0x100000001b3ull;
        b = (b ^ static_cast<uint8_t>(*p)) * 0x100000001b3ull;
        b ^= b >> 29;
    }
    TGUID g;
    g.D1 = static_cast<uint32_t>(a >> 32);
    g.D2 = static_cast<uint16_t>(a >> 16);
    g.D3 = static_cast<uint16_t>(a);
    for (int i = 0; i < 8; ++i)
        g.D4[i] = static_cast<uint8_t>(b >> (8 * i));
    return g;
}

// clang-format off
#define QS_CEF_NARGS(...) QS_CEF_NARGS_(__VA_OPT__(__VA_ARGS__, ) 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define QS_CEF_NARGS_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, N, ...) N
#define QS_CEF_CAT(a, b) QS_CEF_CAT_(a, b)
#define QS_CEF_CAT_(a, b) a##b
// The parameter list of an operation: TCefArgP<K1> a1, TCefArgP<K2> a2, ...
#define QS_CEF_PARAMS(...) QS_CEF_CAT(QS_CEF_PARAMS_, QS_CEF_NARGS(__VA_ARGS__))(__VA_ARGS__)
// Its arguments, each after a comma: , a1, a2, ...
#define QS_CEF_ARGS(...) QS_CEF_CAT(QS_CEF_ARGS_, QS_CEF_NARGS(__VA_ARGS__))
// The arguments without the leading comma: a1, a2, ...
#define QS_CEF_ARGS_NO_COMMA(...) QS_CEF_DROP_COMMA(QS_CEF_ARGS(__VA_ARGS__))
#define QS_CEF_DROP_COMMA(...) QS_CEF_DROP_COMMA_(__VA_ARGS__)
#define QS_CEF_DROP_COMMA_(first, ...) __VA_ARGS__
#define QS_CEF_PARAMS_0()
#define QS_CEF_ARGS_0
#define QS_CEF_PARAMS_1(k1) TCefArgP<k1> a1
#define QS_CEF_ARGS_1 , a1
#define QS_CEF_PARAMS_2(k1, k2) TCefArgP<k1> a1, TCefArgP<k2> a2
#define QS_CEF_ARGS_2 , a1, a2
#define QS_CEF_PARAMS_3(k1, k2, k3) TCefArgP<k1> a1, TCefArgP<k2> a2, TCefArgP<k3> a3
#define QS_CEF_ARGS_3 , a1, a2, a3
#define QS_CEF_PARAMS_4(k1, k2, k3, k4) TCefArgP<k1> a1, TCefArgP<k2> a2, TCefArgP<k3> a3, TCefArgP<k4> a4
#define QS_CEF_ARGS_4 , a1, a2, a3, a4
#define QS_CEF_PARAMS_5(k1, k2, k3, k4, k5) TCefArgP<k1> a1, TCefArgP<k2> a2, TCefArgP<k3> a3, TCefArgP<k4> a4, TCefArgP<k5> a5
#define QS_CEF_ARGS_5 , a1, a2, a3, a4, a5
#define QS_CEF_PARAMS_6(k1, k2, k3, k4, k5, k6) TCefArgP<k1> a1, TCefArgP<k2> a2, TCefArgP<k3> a3, TCefArgP<k4> a4, TCefArgP<k5> a5, TCefArgP<k6> a6
#define QS_CEF_ARGS_6 , a1, a2, a3, a4, a5, a6
#define QS_CEF_PARAMS_7(k1, k2, k3, k4, k5, k6, k7) TCefArgP<k1> a1, TCefArgP<k2> a2, TCefArgP<k3> a3, TCefArgP<k4> a4, TCefArgP<k5> a5, TCefArgP<k6> a6, TCefArgP<k7> a7
#define QS_CEF_ARGS_7 , a1, a2, a3, a4, a5, a6, a7
#define QS_CEF_PARAMS_8(k1, k2, k3, k4, k5, k6, k7, k8) TCefArgP<k1> a1, TCefArgP<k2> a2, TCefArgP<k3> a3, TCefArgP<k4> a4, TCefArgP<k5> a5, TCefArgP<k6> a6, TCefArgP<k7> a7, TCefArgP<k8> a8
#define QS_CEF_ARGS_8 , a1, a2, a3, a4, a5, a6, a7, a8
#define QS_CEF_PARAMS_9(k1, k2, k3, k4, k5, k6, k7, k8, k9) TCefArgP<k1> a1, TCefArgP<k2> a2, TCefArgP<k3> a3, TCefArgP<k4> a4, TCefArgP<k5> a5, TCefArgP<k6> a6, TCefArgP<k7> a7, TCefArgP<k8> a8, TCefArgP<k9> a9
#define QS_CEF_ARGS_9 , a1, a2, a3, a4, a5, a6, a7, a8, a9
#define QS_CEF_PARAMS_10(k1, k2, k3, k4, k5, k6, k7, k8, k9, k10) TCefArgP<k1> a1, TCefArgP<k2> a2, TCefArgP<k3> a3, TCefArgP<k4> a4, TCefArgP<k5> a5, TCefArgP<k6> a6, TCefArgP<k7> a7, TCefArgP<k8> a8, TCefArgP<k9> a9, TCefArgP<k10> a10
#define QS_CEF_ARGS_10 , a1, a2, a3, a4, a5, a6, a7, a8, a9, a10
#define QS_CEF_PARAMS_11(k1, k2, k3, k4, k5, k6, k7, k8, k9, k10, k11) TCefArgP<k1> a1, TCefArgP<k2> a2, TCefArgP<k3> a3, TCefArgP<k4> a4, TCefArgP<k5> a5, TCefArgP<k6> a6, TCefArgP<k7> a7, TCefArgP<k8> a8, TCefArgP<k9> a9, TCefArgP<k10> a10, TCefArgP<k11> a11
#define QS_CEF_ARGS_11 , a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11
#define QS_CEF_PARAMS_12(k1, k2, k3, k4, k5, k6, k7, k8, k9, k10, k11, k12) TCefArgP<k1> a1, TCefArgP<k2> a2, TCefArgP<k3> a3, TCefArgP<k4> a4, TCefArgP<k5> a5, TCefArgP<k6> a6, TCefArgP<k7> a7, TCefArgP<k8> a8, TCefArgP<k9> a9, TCefArgP<k10> a10, TCefArgP<k11> a11, TCefArgP<k12> a12
#define QS_CEF_ARGS_12 , a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12
#define QS_CEF_PARAMS_13(k1, k2, k3, k4, k5, k6, k7, k8, k9, k10, k11, k12, k13) TCefArgP<k1> a1, TCefArgP<k2> a2, TCefArgP<k3> a3, TCefArgP<k4> a4, TCefArgP<k5> a5, TCefArgP<k6> a6, TCefArgP<k7> a7, TCefArgP<k8> a8, TCefArgP<k9> a9, TCefArgP<k10> a10, TCefArgP<k11> a11, TCefArgP<k12> a12, TCefArgP<k13> a13
#define QS_CEF_ARGS_13 , a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13
#define QS_CEF_PARAMS_14(k1, k2, k3, k4, k5, k6, k7, k8, k9, k10, k11, k12, k13, k14) TCefArgP<k1> a1, TCefArgP<k2> a2, TCefArgP<k3> a3, TCefArgP<k4> a4, TCefArgP<k5> a5, TCefArgP<k6> a6, TCefArgP<k7> a7, TCefArgP<k8> a8, TCefArgP<k9> a9, TCefArgP<k10> a10, TCefArgP<k11> a11, TCefArgP<k12> a12, TCefArgP<k13> a13, TCefArgP<k14> a14
#define QS_CEF_ARGS_14 , a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14
// clang-format on

// Every structure's interface, also of those only the program implements.
#define QS_CEF_INTERFACES(X) QS_CEF_WRAPPED(X) QS_CEF_IMPLEMENTED_ONLY(X)

// The interfaces and the TCefTraits of every structure, generated at build
// time by browser/cefgen/cefgen.py.
#include "browser/CEFInterfacesGen.h"

// ---------------------------------------------------------------------------
// The library's global entry points that the program calls.

// cef_execute_process: the library's answer (-1 in the browser process).
int32_t CefExecuteProcess(const cef_main_args_t& args, const TIntf<ICefApp>& application, void* sandboxInfo);
// cef_initialize: True when the library answers non-zero.
bool CefInitialize(const cef_main_args_t& args, TCefSettingsWrap* settings, const TIntf<ICefApp>& application,
                   void* sandboxInfo);
void CefShutdown();
void CefDoMessageLoopWork();
// cef_get_extensions_for_mime_type: the library appends to the list.
void CefGetExtensionsForMimeType(const UnicodeString& mimeType, TCefStringListWrap* extensions);
