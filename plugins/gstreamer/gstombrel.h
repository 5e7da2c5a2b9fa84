/* SPDX-License-Identifier: MIT */
/* What the plug-in's element and type finder share. */
#ifndef GST_OMBREL_H
#define GST_OMBREL_H

/* The largest file the library takes by default, packed or not. */
#define GST_OMBREL_MAX_FILE_BYTES (64u * 1024u * 1024u)

#endif
