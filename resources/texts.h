/*
 * The program's texts: the ids of the string and message tables, and the
 * tables themselves, shared by the viewer and skorvane-tool (which needs
 * the viewer's messages but none of its windows).
 */
#ifndef SKORVANE_TEXTS_H
#define SKORVANE_TEXTS_H

#include "platform/pmres.h"

/* The message table. */
#define IDMSG_CANNOTOPEN 1
#define IDMSG_NOMEMORY 2
#define IDMSG_NOPALMAN 3

/* The string table. */
#define IDS_OPENNEW 10001
#define IDS_OPEN 10002
#define IDS_FILEMASK 10003

/* A message with a path after it: any path of this system, and the text. */
#define CCH_ERRMSG (PATH_MAX + 81)

extern const RESTEXT TextStrings[];
extern const ULONG cTextStrings;
extern const RESTEXT TextMessages[];
extern const ULONG cTextMessages;

/* The texts alone, as a resource table: what skorvane-tool hands to the
   layer. */
extern const RESOURCETABLE TextResources;

#endif
