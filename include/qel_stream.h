#ifndef QEL_STREAM_H
#define QEL_STREAM_H

#include <stddef.h>
#include <stdint.h>

#if defined(QEL_STREAM_BUILDING)
#define QEL_STREAM_API __attribute__((visibility("default")))
#else
#define QEL_STREAM_API
#endif

#ifdef __cplusplus
#include <stdbool.h>
extern "C" {
#else
#include <stdbool.h>
#endif


#ifdef __cplusplus
}
#endif

#endif
