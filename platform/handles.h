// Opaque handles that cross the seam between the portable logic and a platform.
// The logic never looks behind them; each platform side casts them to its own kind.
#pragma once

typedef struct PlatformWindow* WindowHandle;
typedef struct PlatformFile* FileHandle;
typedef struct PlatformThread* ThreadHandle;
typedef struct PlatformEvent* EventHandle;
typedef struct PlatformLock* LockHandle;
