/* The C runtime's assertion macro.  A failed check goes to the platform's
 * assertion report (Abort / Retry / Ignore); unlike the C library's handler
 * the report may return, so the check is declared as returning.
 * No include guard: each inclusion follows NDEBUG anew, as the standard asks. */
#undef assert

#ifdef NDEBUG
#define assert(expression) ((void)0)
#else
#ifndef AMBER_ASSERT_DECLARED
#define AMBER_ASSERT_DECLARED
#ifdef __cplusplus
extern "C" void _assert(const char* expression, const char* file, unsigned line);
#else
void _assert(const char* expression, const char* file, unsigned line);
#endif
#endif
#ifdef __cplusplus
#define assert(expression) (static_cast<bool>(expression) ? void(0) : _assert(#expression, __FILE__, __LINE__))
#else
#define assert(expression) ((expression) ? (void)0 : _assert(#expression, __FILE__, __LINE__))
#endif
#endif

#if !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L && \
    __STDC_VERSION__ < 202311L && !defined(static_assert)
#define static_assert _Static_assert
#endif
