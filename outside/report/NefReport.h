// libNefReport.so: usage reports. Each report is one text line; it is appended at once to a
// per-user spool file and a background sender posts the spool to the collector named by
// [Report] Url of Services.ini in the program folder (no URL: the lines stay in the spool).
// A host that stands in for the program (a test bed) may name another Services.ini first.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Ordinal 1: one report line, the printf expansion of format and its arguments. Never waits
// for the network. 0 when the line was taken, -1 when it was dropped (spool full or unusable).
__attribute__((visibility("default"), format(printf, 1, 2))) int NefReportSend(const char* format, ...);

// Ordinal 2: asks the sender to deliver what was sent so far and waits for it, at most a few
// seconds. 0 when everything was delivered, -1 otherwise (the lines wait in the spool).
__attribute__((visibility("default"))) int NefReportFlush(void);

// Ordinal 3: the Services.ini whose [Report] Url the sender uses, instead of the program folder's.
// Only before the first send or flush: 0 when taken, -1 when the sender already runs (or no path).
__attribute__((visibility("default"))) int NefReportUseServicesIni(const char* path);

#ifdef __cplusplus
}
#endif
