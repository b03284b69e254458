// The assertion report of the system's libraries: the failed condition's text
// with the source module (its file name alone) and line. As on the system's own builds the report is
// made and the operation goes on (callers rely on the results that follow an
// assertion). Reports go to the machine's log and to standard error; tests can
// count and read them.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
void W95AssertReport(const char* kszExpr, const char* kszFile, int nLine);
// Number of reports made by this process so far.
int W95AssertCount(void);
// The text of the newest report ("expr" only), or "" when none was made.
const char* W95AssertLast(void);
#ifdef __cplusplus
}
#endif

// zAssert(cond): report cond's text when it is false and go on.
#define zAssert(cond) ((cond) ? (void)0 : W95AssertReport(#cond, __FILE__, __LINE__))
// zAssertText(cond, "text"): the same, reporting a given text.
#define zAssertText(cond, text) ((cond) ? (void)0 : W95AssertReport(text, __FILE__, __LINE__))
