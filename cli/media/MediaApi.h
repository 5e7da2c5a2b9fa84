/* SPDX-License-Identifier: MIT */
#pragma once

/* The media module's entry points, in plain C types only: the tool and
 * its module each carry their own C++ run-time, so nothing of C++ (no
 * string, no exception, no class) crosses between them. Texts are UTF-8;
 * a function that fails writes its reason into `reason` (at most
 * `reasonSize` bytes, with its terminating zero). */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OMBREL_MEDIA_API_VERSION 1

/* Where a FLAC file's bytes go: the tool's output file. */
typedef struct OmbrelMediaSink {
    void* user;
    uint64_t (*size)(void* user);
    int (*append)(void* user, const void* data, size_t size);
    int (*writeAt)(void* user, uint64_t offset, const void* data, size_t size);
    size_t (*readAt)(void* user, uint64_t offset, void* data, size_t size);
} OmbrelMediaSink;

typedef struct OmbrelMediaApi {
    uint32_t version; /* OMBREL_MEDIA_API_VERSION */

    /* FLAC through libsndfile: 16- or 24-bit stereo at `rate`, compression
     * `level` 0..8, tags (empty for none). The sink outlives the writer. */
    void* (*flacOpen)(const OmbrelMediaSink* sink, int rate, int bits, int level, const char* title,
                      const char* comment, char* reason, size_t reasonSize);
    int (*flacWrite)(void* flac, const int16_t* frames, size_t count, char* reason, size_t reasonSize);
    int (*flacFinish)(void* flac, char* reason, size_t reasonSize);
    void (*flacClose)(void* flac);

    /* One playback stream of the sound device (ALSA), 16-bit interleaved. */
    void* (*deviceNew)(void);
    void (*deviceFree)(void* device);
    int (*deviceOpen)(void* device, const char* name, int rate, int channels, char* reason, size_t reasonSize);
    void (*deviceClose)(void* device);
    int (*deviceIsOpen)(void* device);
    int (*deviceRate)(void* device);
    int (*deviceBufferFrames)(void* device);
    int (*devicePeriodFrames)(void* device);
    int (*deviceWrite)(void* device, const int16_t* frames, int count);
    int (*deviceDelay)(void* device);
    void (*deviceKick)(void* device);
    void (*devicePause)(void* device, int pause);
    void (*deviceDrop)(void* device);
    /* Calls `each` with the name and description of every playback device. */
    void (*listDevices)(void (*each)(void* user, const char* name, const char* description), void* user);

    /* A number of the terminal's terminfo entry ("cols", "lines"), or the
     * fallback. */
    int (*terminfoNumber)(const char* name, int fallback);
} OmbrelMediaApi;

/* The module's one exported symbol. */
const OmbrelMediaApi* ombrel_media_api(void);

#ifdef __cplusplus
}
#endif
