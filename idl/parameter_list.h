#pragma once

// The parameters of a row of an automation table (idl/*_members.def,
// idl/zserver_events.def), written once: each one as its type in
// parentheses and its name, so that no second list of names can name them
// in another order.
//
//   ZSERVER_MEMBER(SetUserConfig, 12, kChange,
//                  (const std::string&) userName, (const std::string&) newVal, (bool&) result)
//
//   IDL_PARAMETERS(...)  (const std::string& userName, const std::string& newVal, bool& result)
//   IDL_ARGUMENTS(...)   userName, newVal, result
//
// A row has at most five parameters. The administration program's moc does
// not expand these macros: no Qt signal is declared through them.

#define IDL_PARAMETERS(...) (IDL_EACH_(IDL_DECLARATION_, __VA_ARGS__))
#define IDL_ARGUMENTS(...) IDL_EACH_(IDL_NAME_, __VA_ARGS__)

// (type) name -> type name, and -> name.
#define IDL_KEEP_(...) __VA_ARGS__
#define IDL_DROP_(...)
#define IDL_DECLARATION_(parameter) IDL_KEEP_ parameter
#define IDL_NAME_(parameter) IDL_DROP_ parameter

// F applied to each parameter, the results separated by commas.
#define IDL_EACH_(F, ...)                                                                               \
  IDL_PICK_(__VA_ARGS__ __VA_OPT__(, ) IDL_EACH5_, IDL_EACH4_, IDL_EACH3_, IDL_EACH2_, IDL_EACH1_, \
            IDL_EACH0_)(F __VA_OPT__(, ) __VA_ARGS__)
#define IDL_PICK_(p1, p2, p3, p4, p5, each, ...) each
#define IDL_EACH0_(F)
#define IDL_EACH1_(F, a) F(a)
#define IDL_EACH2_(F, a, b) F(a), F(b)
#define IDL_EACH3_(F, a, b, c) F(a), F(b), F(c)
#define IDL_EACH4_(F, a, b, c, d) F(a), F(b), F(c), F(d)
#define IDL_EACH5_(F, a, b, c, d, e) F(a), F(b), F(c), F(d), F(e)
