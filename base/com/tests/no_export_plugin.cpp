// A library without DllGetClassObject.
#include "platform/win/types.h"

extern "C" ORV_EXPORT int NotAClassFactory() { return 1; }
